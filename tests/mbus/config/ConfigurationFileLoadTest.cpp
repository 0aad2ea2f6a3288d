/*
 * Tests ReadMBusConfigurationFile against a registry key under HKEY_CURRENT_USER that points the
 * trace file into the capture folder at level 0. The fixture deletes the key before and after each
 * test and creates the address space root around it. The tests check that the trace settings take
 * effect before the file is read and that the device text folder is set even when the read fails.
 */
#include "foundation/settings/Registry.h"
#include "mbus/config/ConfigurationFileLoad.h"
#include "mbus/config/DeviceTextFolder.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/trace/TraceLogSettings.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr char TestParent[] = "Software\\MBusTests";
constexpr char TestKey[] = "Software\\MBusTests\\ConfigurationFileLoad";

class ConfigurationFileLoad : public testing::Test
{
protected:
    ConfigurationFileLoad()
    {
        CRegistry(HKEY_CURRENT_USER, TestParent).DeleteSubKeyTree("ConfigurationFileLoad");
        space.CreateRoot();
        settings.WriteString(TraceFilePathValue, trace.Folder().Path().c_str());
        settings.WriteDWORD(TraceFileLevelValue, 0);
    }
    ~ConfigurationFileLoad() override
    {
        space.DeleteRoot();
        CRegistry(HKEY_CURRENT_USER, TestParent).DeleteSubKeyTree("ConfigurationFileLoad");
    }

    CTraceCapture trace{-1};
    CRegistry settings{HKEY_CURRENT_USER, TestKey};
    CQELAddressSpace space;
    CMBusRootDefaults rootDefaults;
};

TEST_F(ConfigurationFileLoad, TraceSettingsFirstThenTheFileThenTheDeviceTextFolder)
{
    // The trace goes where the settings say, at the level they give.
    CTraceLog::GetInstance().SetFilePath("Z:\\nowhere\\Vexmor.LOG");
    settings.WriteString(DeviceTextPathValue, "C:\\Texts");
    const std::string path = trace.Folder().File("config.csv");
    WriteWholeFile(path, ConfigLine(19, {{0, "[ROOT]"}}) + "\n");
    CMBusConfigurationReader reader(*space.GetRoot(), rootDefaults);
    CString folder;
    EXPECT_TRUE(ReadMBusConfigurationFile(settings, path.c_str(), reader, folder));
    // A trailing backslash is appended to the configured folder.
    EXPECT_EQ(folder, "C:\\Texts\\");
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{" - Starting up server", " - Reading configuration from " + path}));
}

TEST_F(ConfigurationFileLoad, FailedReadStillSetsTheDeviceTextFolder)
{
    CMBusConfigurationReader reader(*space.GetRoot(), rootDefaults);
    CString folder = "old";
    // The empty path fails, yet folder's old value is replaced; with no folder setting it becomes
    // a lone backslash.
    EXPECT_FALSE(ReadMBusConfigurationFile(settings, "", reader, folder));
    EXPECT_EQ(folder, "\\");
    EXPECT_TRUE(trace.Contains(" - Configuration file error (file  not found)"));
}
} // namespace
