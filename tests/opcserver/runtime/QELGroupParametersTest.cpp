// The group default: 30000 ms, loaded only from a DWORD value and at most 10 minutes,
// copied and compared.
#include "opcserver/runtime/QELGroupParameters.h"

#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
// Load keeps the current value when the name is missing or stored as text, and it takes any DWORD,
// even 0.
TEST(QELGroupParameters, LoadTakesOnlyADwordValue)
{
    CScopedSettingsKey settings;
    CQELGroupParameters parameters;
    EXPECT_EQ(DefaultSyncTransactionTimeout, parameters.GetSyncTransactionTimeout());
    parameters.Load(&settings.Key());
    EXPECT_EQ(DefaultSyncTransactionTimeout, parameters.GetSyncTransactionTimeout()) << "missing: kept";
    ASSERT_TRUE(settings.Key().WriteString(SyncTransactionTimeoutValueName, "5"));
    parameters.Load(&settings.Key());
    EXPECT_EQ(DefaultSyncTransactionTimeout, parameters.GetSyncTransactionTimeout()) << "a text: kept";
    ASSERT_TRUE(settings.Key().WriteDWORD(SyncTransactionTimeoutValueName, 0));
    parameters.Load(&settings.Key());
    EXPECT_EQ(0u, parameters.GetSyncTransactionTimeout());

    CQELGroupParameters copy;
    // copy holds the default while parameters now hold 0, so they differ until assigned.
    EXPECT_NE(copy, parameters);
    copy = parameters;
    EXPECT_EQ(copy, parameters);
    copy.SetSyncTransactionTimeout(250);
    // Save writes 250 into the same key that Load then reads back.
    copy.Save(&settings.Key());
    parameters.Load(&settings.Key());
    EXPECT_EQ(250u, parameters.GetSyncTransactionTimeout());
    parameters.Reset();
    EXPECT_EQ(DefaultSyncTransactionTimeout, parameters.GetSyncTransactionTimeout());
}

// Stored values above 600000 ms, INFINITE among them, load as 600000; 599999 and 600000 pass
// unchanged.
TEST(QELGroupParameters, LoadTakesAtMostTenMinutes)
{
    CScopedSettingsKey settings;
    const std::pair<DWORD, DWORD> cases[] = {
        {599999, 599999},
        {600000, 600000},
        {600001, 600000},
        {0x7FFFFFFF, 600000},
        {INFINITE, 600000},
    };
    for (const auto& [stored, loaded] : cases)
    {
        ASSERT_TRUE(settings.Key().WriteDWORD(SyncTransactionTimeoutValueName, stored));
        CQELGroupParameters parameters;
        parameters.Load(&settings.Key());
        EXPECT_EQ(loaded, parameters.GetSyncTransactionTimeout()) << stored;
    }
    // 600000 ms is 10 × 60 × 1000, the ten minutes the clamp enforces.
    EXPECT_EQ(600000u, MaxSyncTransactionTimeout);
}
} // namespace
