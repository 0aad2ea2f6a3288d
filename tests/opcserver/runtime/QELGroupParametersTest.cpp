// The group default: 30000 ms, loaded only from a DWORD value, copied and compared.
#include "opcserver/runtime/QELGroupParameters.h"

#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

namespace
{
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
    EXPECT_NE(copy, parameters);
    copy = parameters;
    EXPECT_EQ(copy, parameters);
    copy.SetSyncTransactionTimeout(250);
    copy.Save(&settings.Key());
    parameters.Load(&settings.Key());
    EXPECT_EQ(250u, parameters.GetSyncTransactionTimeout());
    parameters.Reset();
    EXPECT_EQ(DefaultSyncTransactionTimeout, parameters.GetSyncTransactionTimeout());
}
} // namespace
