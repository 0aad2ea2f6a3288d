// The stand-in M-Bus component: its names fix the settings key, and its reader finds a
// configuration exactly when the file is there.
#include "mbus/MBusComponent.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
TEST(MBusComponent, ReadsAConfigurationOnlyWhenTheFileExists)
{
    CMBusComponent component;
    EXPECT_STREQ("Zantrel", component.GetVendorName());
    EXPECT_STREQ("Vexmor Server", component.GetServerName());

    char folder[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, folder));
    const std::string file = std::string(folder) + "mbus component test.csv";
    std::ofstream(file) << "[ROOT]\n";
    EXPECT_TRUE(component.ReadConfigurationFile(file.c_str()));
    DeleteFileA(file.c_str());
    EXPECT_FALSE(component.ReadConfigurationFile(file.c_str()));
    EXPECT_FALSE(component.ReadConfigurationFile(""));
    EXPECT_FALSE(component.ReadConfigurationFile(folder)) << "a folder is no configuration file";
}
} // namespace
