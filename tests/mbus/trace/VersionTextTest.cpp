#include "mbus/trace/VersionText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(VersionText, FromTheVersionBlockOrWhyNot)
{
    char own[MAX_PATH];
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string folder(own);
    folder.resize(folder.rfind('\\') + 1);
    // The version probe beside the test program has a version resource; the test
    // program itself has none.
    const std::string probe = folder + "VersionProbe.exe";
    EXPECT_EQ(GetVersionText(probe.c_str()), CString(("Ver=2.6.1.1  Path=" + probe).c_str()));
    EXPECT_EQ(GetVersionText(), "No Version Information");
    EXPECT_EQ(GetVersionText((folder + "missing.exe").c_str()), "No Version Information");
}
} // namespace
