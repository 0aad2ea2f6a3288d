/*
 * Tests loading CRT heap and report settings from a scratch registry key under HKEY_CURRENT_USER.
 * CCrtHeapParameters takes DbgFlag from the key but not breakAllocation. Values stored with the
 * wrong type are skipped in favour of defaults, an empty key keeps all defaults, and a null store
 * throws. The fixture deletes the key before and after each test, so no test sees another's
 * values.
 */
#include "foundation/settings/CrtHeapParameters.h"
#include "foundation/settings/CrtLocalDbgFlag.h"
#include "foundation/settings/CrtReportParameters.h"
#include "foundation/settings/Registry.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

namespace
{
const char TestKey[] = "Software\\MBusTests\\CrtParameters";

class CrtParametersTest : public testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }

    CRegistry m_store{HKEY_CURRENT_USER, TestKey};
};

TEST_F(CrtParametersTest, OnlyTheDebugFlagIsRead)
{
    ASSERT_TRUE(m_store.WriteDWORD("DbgFlag", 0x21));
    CCrtHeapParameters heap;
    heap.Load(&m_store);
    // breakAllocation is not loaded and stays -1, while DbgFlag replaces debugFlags until Reset
    // restores 1.
    EXPECT_EQ(heap.breakAllocation, -1);
    EXPECT_EQ(heap.debugFlags, 0x21);
    heap.Reset();
    EXPECT_EQ(heap.debugFlags, 1);
}

TEST_F(CrtParametersTest, ValuesOfAnotherTypeAreIgnored)
{
    // FileName stored as a DWORD and WarnMode stored as a string are ignored, while AssertFile, a
    // DWORD, reads back as the signed -5.
    ASSERT_TRUE(m_store.WriteDWORD("FileName", 7));
    ASSERT_TRUE(m_store.WriteString("WarnMode", "1"));
    ASSERT_TRUE(m_store.WriteDWORD("AssertFile", static_cast<DWORD>(-5)));
    CCrtReportParameters report;
    report.Load(&m_store);
    EXPECT_EQ(report.fileName, "");
    EXPECT_EQ(report.warningMode, 2);
    EXPECT_EQ(report.assertionFile, -5);
    EXPECT_EQ(report.errorFile, -6);
}

TEST_F(CrtParametersTest, EmptyKeyKeepsDefaults)
{
    ASSERT_TRUE(CRegistry(HKEY_CURRENT_USER, "Software\\MBusTests").CreateSubKey("CrtParameters"));
    ASSERT_TRUE(m_store.Exists());
    CCrtHeapParameters heap;
    CCrtReportParameters report;
    heap.Load(&m_store);
    report.Load(&m_store);
    EXPECT_EQ(heap.breakAllocation, -1);
    EXPECT_EQ(heap.debugFlags, 1);
    EXPECT_EQ(report.warningMode, 2);
    EXPECT_EQ(report.errorMode, 6);
    EXPECT_EQ(report.assertionMode, 6);
    EXPECT_EQ(report.warningFile, -6);
    EXPECT_EQ(report.creationDisposition, static_cast<DWORD>(CREATE_ALWAYS));
    EXPECT_THROW(heap.Load(nullptr), CInvalidArgException);
    EXPECT_THROW(report.Load(nullptr), CInvalidArgException);
    // Apply with default values and constructing a CCrtLocalDbgFlag are only required not to fail.
    heap.Apply();
    report.Apply();
    CCrtLocalDbgFlag flag;
    (void)flag;
}
} // namespace
