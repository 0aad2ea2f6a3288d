/*
 * Tests the tab-separated text file writer and the debug writer. Each test writes to a ScratchFile
 * and reads it back as lines split into fields. The tests check the field layout, cleanup of field
 * contents, filtering, size capping, the default file name, and loading from and saving to a
 * registry store. UseMessageTable points the category and event modules at the test executable so
 * message texts can be resolved; without it, the text fields come out empty.
 */
#include "comhost/TextEventLogFileWriter.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/TextEventLogDebugWriter.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

using EventLogTest::ScratchFile;

namespace
{
constexpr char TestKeyParent[] = "Software\\MBusTests";

// Both modules are the running executable, whose message table the expected texts in these tests
// come from.
void UseMessageTable(CEventLogWriter& writer)
{
    writer.SetCategoryModule(::GetModuleHandleA(nullptr));
    writer.SetEventModule(::GetModuleHandleA(nullptr));
}
}

TEST(TextEventLogFileWriter, WritesOneTabSeparatedLinePerEvent)
{
    ScratchFile file("MBusTextWriter.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    UseMessageTable(writer);
    ASSERT_TRUE(writer.Open(nullptr));
    // The process ID is passed as text so the expected message and fields can include it.
    const std::string processId = EventLogTest::ProcessIdText();
    ASSERT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, ModuleStatusCategory, EventModuleStarted, nullptr, 0,
                             nullptr, processId.c_str(), "1.00.0.1", nullptr));
    // Two raw data bytes, expected back as the hex field "01 fe".
    const BYTE data[] = {0x01, 0xfe};
    ASSERT_TRUE(writer.Write(EVENTLOG_ERROR_TYPE, ServiceStatusCategory, EventCannotConnectToScm, nullptr, 2, data,
                             "MBus", "1063", nullptr));
    EXPECT_TRUE(writer.Close());

    const auto lines = file.ReadLines();
    ASSERT_EQ(2u, lines.size());
    // Field layout after the timestamp: type number, type name, category number, category text,
    // event number, formatted message, an empty field, data bytes as blank-separated lowercase hex
    // (empty when the size is 0), then each insertion string.
    const std::vector<std::string> started = {"4", "Information", "1", "Module status ", "25",
        "Module started, version: '1.00.0.1'. Process ID: " + processId + ". ", "", "", processId, "1.00.0.1"};
    // One more field than expected, because the leading timestamp is checked apart from the rest.
    ASSERT_EQ(started.size() + 1, lines[0].size());
    // The timestamp field has the fixed width CLogFile::TimeStampLength.
    EXPECT_EQ(std::string::size_type(CLogFile::TimeStampLength), lines[0][0].size());
    EXPECT_EQ(started, std::vector<std::string>(lines[0].begin() + 1, lines[0].end()));
    const std::vector<std::string> failed = {"1", "Error", "2", "Service status ", "9",
        "Cannot connect to SCM (1063). Service name: 'MBus'. ", "", "01 fe", "MBus", "1063"};
    EXPECT_EQ(failed, std::vector<std::string>(lines[1].begin() + 1, lines[1].end()));
}

TEST(TextEventLogFileWriter, WithoutMessageModulesTheTextsAreEmpty)
{
    ScratchFile file("MBusTextWriterNoModule.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    writer.Open(nullptr);
    ASSERT_TRUE(writer.Write(EVENTLOG_SUCCESS, ServiceStatusCategory, EventServiceRunning, nullptr, 0, nullptr,
                             "MBus", nullptr));
    const auto lines = file.ReadLines();
    ASSERT_EQ(1u, lines.size());
    // Without message modules the numbers, type name and insertion strings stay, while the
    // category text and the message are empty.
    EXPECT_EQ((std::vector<std::string>{"0", "Success", "2", "", "18", "", "", "", "MBus"}),
              std::vector<std::string>(lines[0].begin() + 1, lines[0].end()));
}

TEST(TextEventLogFileWriter, LineEndsAndTabsInsideFieldsBecomeBlanks)
{
    ScratchFile file("MBusTextWriterFields.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    UseMessageTable(writer);
    writer.Open(nullptr);
    ASSERT_TRUE(writer.Write(EVENTLOG_WARNING_TYPE, ModuleStatusCategory, EventComSecurityFailed, nullptr, 0, nullptr,
                             "9", "0x80070005\r\nAccess\tdenied.", nullptr));
    const auto lines = file.ReadLines();
    ASSERT_EQ(1u, lines.size());
    // Eleven fields confirm that the embedded tab did not split the field.
    ASSERT_EQ(11u, lines[0].size());
    // CR LF becomes two blanks and the tab one blank, both in the formatted message and in the raw
    // string field (index 10).
    EXPECT_EQ("Cannot initialize COM security. Details: 0x80070005  Access denied. Process ID: 9. ", lines[0][6]);
    EXPECT_EQ("0x80070005  Access denied.", lines[0][10]);
}

TEST(TextEventLogFileWriter, FilterAndUnknownTypeWriteNothing)
{
    ScratchFile file("MBusTextWriterFilter.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    writer.Open(nullptr);
    // Unlike the Windows writer, this writer rejects the unknown type 3 with false.
    EXPECT_FALSE(writer.Write(3, ModuleStatusCategory, EventModuleStarted, nullptr, 0, nullptr, "1", nullptr));
    writer.SetEnabled(false);
    // A disabled writer still returns true but writes nothing.
    EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, EventModuleStarted, nullptr, 0, nullptr, "1", nullptr));
    writer.SetEnabled(true);
    writer.SetMaxLevel(100); // below the built-in level: nothing passes
    EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, EventModuleStarted, nullptr, 0, nullptr, "1", nullptr));
    // None of the three calls wrote a byte.
    EXPECT_EQ(0u, file.Size());
}

TEST(TextEventLogFileWriter, MaxSizeCapsTheFile)
{
    ScratchFile file("MBusTextWriterCap.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    // Caps the file at 1 KB, that is 1024 bytes.
    writer.SetMaxSizeKB(1);
    UseMessageTable(writer);
    writer.Open(nullptr);
    for (int event = 0; event < 40; ++event)
        EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, EventModuleStarted, nullptr, 0, nullptr, "1234",
                                 "1.00.0.1", nullptr));
    const DWORD size = file.Size();
    EXPECT_GE(size, 1024u);
    EXPECT_LT(size, 1024u + 200u); // the line that crossed the cap is the last
}

TEST(TextEventLogFileWriter, MaxSizeZeroKeepsTheLogFilesCap)
{
    ScratchFile file("MBusTextWriterNoCap.log");
    CTextEventLogFileWriter writer;
    writer.SetFileName(file.Path());
    // A MaxSizeKB of 0 is not a zero-byte cap: all 20 short lines are kept.
    writer.SetMaxSizeKB(0);
    writer.Open(nullptr);
    for (int event = 0; event < 20; ++event)
        writer.Write(EVENTLOG_INFORMATION_TYPE, 1, EventModuleStarted, nullptr, 0, nullptr, "1234", nullptr);
    EXPECT_EQ(20u, file.ReadLines().size());
}

TEST(TextEventLogFileWriter, DefaultFileIsTheSourceNameInTheModulesFolder)
{
    CTextEventLogFileWriter writer;
    writer.SetSourceName("MBusDefaultName");
    // The default module is a static setting, so it affects every text writer in the process;
    // nullptr means the running executable.
    CTextEventLogFileWriter::SetDefaultModule(nullptr);
    writer.Open(nullptr);
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string expected(program);
    // The path is the executable's folder plus the source name and ".log"; for example, a program
    // at C:\t\a.exe gives C:\t\MBusDefaultName.log.
    expected = expected.substr(0, expected.find_last_of('\\') + 1) + "MBusDefaultName.log";
    EXPECT_STREQ(expected.c_str(), writer.GetFileName());
}

TEST(TextEventLogFileWriter, SettingsComeFromTheStore)
{
    ScratchFile file("MBusTextWriterStore.log");
    EventLogTest::ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "TextWriter");
    key.Store().WriteDWORD("LogType", EventLogType::TextFile);
    key.Store().WriteString("FileName", file.Path());
    key.Store().WriteDWORD("MaxSizeKB", 7);
    key.Store().WriteDWORD("Enabled", 0);
    // The LogType stored under the key (TextFile) overrides the WindowsEventLog argument, and
    // FileName, MaxSizeKB and Enabled are read from the same store.
    CEventLogWriter* created = CreateEventLogWriter("Src", EventLogType::WindowsEventLog, &key.Store(), true);
    // The cast is unchecked; the file name and MaxSizeKB checks below only make sense if the
    // factory built a text-file writer.
    auto* writer = static_cast<CTextEventLogFileWriter*>(created);
    EXPECT_STREQ(file.Path(), writer->GetFileName());
    EXPECT_EQ(7u, writer->GetMaxSizeKB());
    EXPECT_FALSE(writer->GetEnabled());

    EventLogTest::ScratchKey saved(HKEY_CURRENT_USER, TestKeyParent, "TextWriterSaved");
    writer->Save(&saved.Store());
    CString fileName;
    // Starts at 1 so that reading back 0 proves the saved Enabled value was written.
    DWORD value = 1;
    EXPECT_TRUE(saved.Store().ReadString("FileName", fileName));
    EXPECT_STREQ(file.Path(), fileName);
    EXPECT_TRUE(saved.Store().ReadDWORD("Enabled", value));
    EXPECT_EQ(0u, value);
    // Freed by hand instead of by a scope; only EXPECT checks come before this, so it is always
    // reached.
    DeleteEventLogWriter(created, true);
}

TEST(TextEventLogDebugWriter, FormatsAndOutputsNothing)
{
    CTextEventLogDebugWriter writer;
    UseMessageTable(writer);
    // The debug writer formats events but has no file, so Open needs no setup.
    EXPECT_TRUE(writer.Open(nullptr));
    EXPECT_TRUE(writer.Write(EVENTLOG_WARNING_TYPE, 1, EventComSecurityFailed, nullptr, 0, nullptr, "1", "x", nullptr));
    // Type 5 is rejected with false, as unknown types are in the file writer.
    EXPECT_FALSE(writer.Write(5, 1, EventComSecurityFailed, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(writer.Close());
}
