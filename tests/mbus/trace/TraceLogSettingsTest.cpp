/*
 * Tests reading trace and device-text settings from a registry key under HKEY_CURRENT_USER: the
 * trace file path, the numeric trace settings and the device text folder. The fixture deletes the
 * test key before and after each test, so every test starts with no values present.
 */
#include "foundation/settings/Registry.h"
#include "mbus/config/DeviceTextFolder.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TraceLogSettings.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace
{
constexpr char TestKey[] = "Software\\MBusTests\\TraceLogSettings";

class TraceLogSettings : public testing::Test
{
protected:
    // Deleting on construction as well keeps values left by an interrupted run out of the next
    // test.
    TraceLogSettings() { CRegistry(HKEY_CURRENT_USER, "Software\\MBusTests").DeleteSubKeyTree("TraceLogSettings"); }
    ~TraceLogSettings() override
    {
        CRegistry(HKEY_CURRENT_USER, "Software\\MBusTests").DeleteSubKeyTree("TraceLogSettings");
    }

    CRegistry settings{HKEY_CURRENT_USER, TestKey};
    CTraceCapture trace{0};
};

TEST_F(TraceLogSettings, TraceFilePathForms)
{
    char common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    // With no path value the trace file lies in the common application data folder.
    EXPECT_EQ(MakeTraceFilePath(settings), CString(common) + "\\Vexmor.LOG");
    const struct
    {
        const char* value;
        const char* path;
    } cases[] = {
        {"D:\\Logs", "D:\\Logs\\Vexmor.LOG"},
        {"D:\\Logs\\", "D:\\Logs\\Vexmor.LOG"},
        {"", "\\Vexmor.LOG"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(settings.WriteString(TraceFilePathValue, c.value));
        EXPECT_EQ(MakeTraceFilePath(settings), c.path) << c.value;
    }
}

TEST_F(TraceLogSettings, NumbersKeepTheirValueWhenMissingAndZeroMeansTheDefault)
{
    CTraceLog& log = CTraceLog::GetInstance();
    log.SetLevel(1);
    log.SetMaxSize(4);
    log.SetNumFiles(5);
    // With no values stored, loading leaves the earlier level, size and count as they were.
    LoadTraceLogSettings(settings, log);
    EXPECT_EQ(log.GetLevel(), 1);
    EXPECT_EQ(log.GetMaxSize(), 4);
    EXPECT_EQ(log.GetNumFiles(), 5);

    // 0xFFFFFFFF is read back as level -1, and zero size or count select the defaults. The path
    // value names a folder to which the file name is appended.
    ASSERT_TRUE(settings.WriteDWORD(TraceFileLevelValue, 0xFFFFFFFF));
    ASSERT_TRUE(settings.WriteDWORD(TraceFileMaxSizeValue, 0));
    ASSERT_TRUE(settings.WriteDWORD(NumTraceFilesValue, 0));
    ASSERT_TRUE(settings.WriteString(TraceFilePathValue, trace.Folder().Path().c_str()));
    LoadTraceLogSettings(settings, log);
    EXPECT_EQ(log.GetLevel(), -1);
    EXPECT_EQ(log.GetMaxSize(), DefaultTraceFileMaxSize);
    EXPECT_EQ(log.GetNumFiles(), DefaultNumTraceFiles);
    EXPECT_EQ(log.GetFilePath(), CString(trace.Path().c_str()));
}

TEST_F(TraceLogSettings, DeviceTextFolderForms)
{
    // No value gives "\\", the same as an empty one.
    EXPECT_EQ(MakeDeviceTextFolder(settings), "\\");
    const struct
    {
        const char* value;
        const char* folder;
    } cases[] = {{"C:\\Texts", "C:\\Texts\\"}, {"C:\\Texts\\", "C:\\Texts\\"}, {"", "\\"}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(settings.WriteString(DeviceTextPathValue, c.value));
        EXPECT_EQ(MakeDeviceTextFolder(settings), c.folder) << c.value;
    }
}
} // namespace
