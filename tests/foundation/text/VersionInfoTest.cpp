/*
 * Reads version resources of helper programs built next to the test program. The single getters
 * return false and leave their output alone when the file or resource is missing, and they release
 * whatever they loaded themselves. Explicit Request and Release calls nest and pin the file name.
 * They are needed before the raw fixed info can be read.
 */
#include "foundation/text/VersionInfo.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Keeps the running program's path up to and including the last backslash. Without a backslash,
// npos + 1 wraps to 0 and only the name remains.
std::string SiblingProgram(const char* name)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + name;
}

struct VersionCase
{
    const char* program;
    bool found;
    const char* version;
    const char* description; // nullptr: not found
};

TEST(VersionInfoTest, NumbersAndStringsOfTestPrograms)
{
    const VersionCase cases[] = {
        {"VersionProbe.exe", true, "1.05.3.0", "Version probe"},
        {"GuardProbe.exe", true, "10.20.30.40", "Guard probe"}, // first translation 0407 only
        {"foundation_tests.exe", false, "unchanged", nullptr},  // no version resource
        {"NoSuchProgram.exe", false, "unchanged", nullptr},
    };
    for (const VersionCase& c : cases)
    {
        SCOPED_TRACE(c.program);
        CVersionInfo info(SiblingProgram(c.program).c_str());
        CString version("unchanged");
        EXPECT_EQ(info.GetFileVersion(version), c.found);
        EXPECT_EQ(version, c.version);
        if (!c.found)
        {
            // A failed lookup leaves a nonzero error code to query.
            EXPECT_NE(info.GetLastError(), 0u);
        }
        CString description("unchanged");
        EXPECT_EQ(info.GetFileDescription(description), c.description != nullptr);
        EXPECT_EQ(description, c.description ? c.description : "unchanged");
        // Each getter has released what it loaded on its own.
        EXPECT_FALSE(info.IsRequested());
    }
}

TEST(VersionInfoTest, OnlyTheFirstTranslationIsUsed)
{
    CVersionInfo guard(SiblingProgram("GuardProbe.exe").c_str());
    CString copyright("unchanged");
    EXPECT_FALSE(guard.GetLegalCopyright(copyright)); // only under the second translation
    EXPECT_EQ(copyright, "unchanged");

    CVersionInfo probe(SiblingProgram("VersionProbe.exe").c_str());
    ASSERT_TRUE(probe.Request());
    DWORD translation = 0;
    // The low word holds the language and the high word the code page of the first translation.
    EXPECT_TRUE(probe.GetTranslation(translation));
    EXPECT_EQ(LOWORD(translation), 0x0409);
    EXPECT_EQ(HIWORD(translation), 0x04B0);
    CString copyrightText;
    EXPECT_TRUE(probe.GetStringValue("LegalCopyright", copyrightText));
    EXPECT_EQ(copyrightText, "Copyright test");
    probe.Release();
}

TEST(VersionInfoTest, NestedRequestsLoadOnceAndNameIsFixedWhileRequested)
{
    CVersionInfo info(SiblingProgram("VersionProbe.exe").c_str());
    ASSERT_TRUE(info.Request());
    ASSERT_TRUE(info.Request());
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(info.GetFixedFileInfo(&fixed));
    // The high half of the file version: 1 in the high word and 5 in the low word, shown as "1.05"
    // in the version string.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010005u);
    EXPECT_THROW(info.SetFileName("other.exe"), CInvalidArgException);
    info.Release();
    // Two Requests need two Releases before the data is freed.
    EXPECT_TRUE(info.GetFixedFileInfo(&fixed)); // still loaded after the first release
    info.Release();
    EXPECT_THROW(info.GetFixedFileInfo(&fixed), CInvalidArgException);

    // A null module handle names the running test program.
    CVersionInfo self(static_cast<HMODULE>(nullptr));
    EXPECT_NE(self.GetFileName().Find("foundation_tests.exe"), -1);
}
} // namespace
