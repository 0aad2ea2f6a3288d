/*
 * Tests CModuleParameters, whose two timing values are static and so shared by every instance:
 * their defaults, Load changing only the values present in the store, Save writing both values,
 * and Reset restoring the defaults.
 */
#include "comhost/ModuleParameters.h"

#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

TEST(ModuleParameters, DefaultsLoadAndSave)
{
    EventLogTest::ScratchKey key(HKEY_CURRENT_USER, "Software\\MBusTests", "ModuleParameters");
    CModuleParameters parameters;
    EXPECT_EQ(5000u, CModuleParameters::GetIdleTimeToShutdown());
    EXPECT_EQ(1000u, CModuleParameters::GetSleepPauseToFinish());

    // Missing values keep the current ones.
    CModuleParameters::SetSleepPauseToFinish(250);
    // The store is still empty, so both values keep their current settings, including the 250 set
    // just before.
    parameters.Load(&key.Store());
    EXPECT_EQ(5000u, CModuleParameters::GetIdleTimeToShutdown());
    EXPECT_EQ(250u, CModuleParameters::GetSleepPauseToFinish());

    key.Store().WriteDWORD("IdleTimeToShutdown", 0);
    parameters.Load(&key.Store());
    EXPECT_EQ(0u, CModuleParameters::GetIdleTimeToShutdown());

    EventLogTest::ScratchKey saved(HKEY_CURRENT_USER, "Software\\MBusTests", "ModuleParametersSaved");
    parameters.Save(&saved.Store());
    // value starts at 1 so a read that left it unchanged could not pass as 0.
    DWORD value = 1;
    EXPECT_TRUE(saved.Store().ReadDWORD("IdleTimeToShutdown", value));
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(saved.Store().ReadDWORD("SleepPauseToFinish", value));
    EXPECT_EQ(250u, value);

    // Reset puts both static values back to their defaults, so later code does not inherit 0 and
    // 250.
    parameters.Reset();
    EXPECT_EQ(5000u, CModuleParameters::GetIdleTimeToShutdown());
    EXPECT_EQ(1000u, CModuleParameters::GetSleepPauseToFinish());
}
