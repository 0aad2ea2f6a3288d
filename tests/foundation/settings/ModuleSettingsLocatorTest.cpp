/*
 * Tests CModuleSettingsLocator, which takes the program's file name from its module path and opens
 * HKEY_LOCAL_MACHINE\SOFTWARE\ModuleSettings\<name> and subkeys under it. A module path cut short
 * by the buffer makes both the name lookup and the key opening throw.
 */
#include "foundation/settings/ModuleSettingsLocator.h"
#include "foundation/settings/Registry.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
TEST(ModuleSettingsLocatorTest, OpensTheProgramsKey)
{
    CModuleSettingsLocator locator;
    EXPECT_EQ(locator.GetModuleName(), "foundation_tests.exe");
    EXPECT_TRUE(locator.GetModulePath().Right(21) == "\\foundation_tests.exe");

    const auto settings = locator.OpenModuleSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetFullPath(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\ModuleSettings\\foundation_tests.exe");
    const auto sub = locator.OpenModuleSettingsSubKey("Part");
    EXPECT_EQ(sub->GetFullPath(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\ModuleSettings\\foundation_tests.exe\\Part");

    // Writing through the opened subkey and reading back through a separate CRegistry shows that
    // both address the same key; the whole tree is deleted afterwards.
    ASSERT_TRUE(sub->WriteDWORD("Probe", 42));
    DWORD value = 0;
    EXPECT_TRUE(CRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\ModuleSettings\\foundation_tests.exe\\Part")
                    .ReadDWORD("Probe", value));
    EXPECT_EQ(value, 42u);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ModuleSettings\\foundation_tests.exe");
}

TEST(ModuleSettingsLocatorTest, ACutProgramPathOpensNoKey)
{
    struct CLongPathLocator : CModuleSettingsLocator
    {
        // Fills the whole buffer and returns its size with ERROR_INSUFFICIENT_BUFFER, the answer
        // that marks a cut path.
        DWORD ReadModuleFileName(char* buffer, DWORD size) override
        {
            // What the system does with a path longer than the buffer: cut and full.
            std::fill(buffer, buffer + size, 'x');
            buffer[size - 1] = '\0';
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
    } locator;
    EXPECT_THROW(locator.GetModuleName(), CInvalidArgException);
    EXPECT_THROW(locator.OpenModuleSettings(), CInvalidArgException);
}
} // namespace
