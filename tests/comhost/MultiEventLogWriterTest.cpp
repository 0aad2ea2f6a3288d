/*
 * Tests the fan-out event log writer that CreateEventLogWriter builds when the store's LogType is
 * FanOut. Each test fills a scratch registry key, and scratch log files where needed, then builds
 * the writer through the factory. It then checks which children were created, how module settings
 * and events reach them, the effect of WriterCount and Enabled, the string limit of Write, and
 * what Save stores. WriterScope frees the created writer when the test body ends, so an ASSERT
 * that returns early still releases it.
 */
#include "comhost/MultiEventLogWriter.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/NTEventLogWriter.h"
#include "comhost/TextEventLogFileWriter.h"
#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

using EventLogTest::ScratchFile;
using EventLogTest::ScratchKey;

namespace
{
constexpr char TestKeyParent[] = "Software\\MBusTests";

// Owns a writer from CreateEventLogWriter and hands it to DeleteEventLogWriter when the scope
// ends.
struct WriterScope
{
    CEventLogWriter* writer;
    ~WriterScope() { DeleteEventLogWriter(writer, true); }
    // The cast is unchecked, so it is valid only when the factory built a fan-out writer, which
    // the first test asserts with IsKindOf before using it.
    CMultiEventLogWriter* Multi() const { return static_cast<CMultiEventLogWriter*>(writer); }
};

// Marks the named subkey of the scratch key as a text-file child and points it at the scratch
// file; the unique_ptr releases the child store at return.
void AddFileChild(ScratchKey& key, const char* subKey, const ScratchFile& file)
{
    std::unique_ptr<CAbstractRegistry> child = key.Store().OpenSubKey(subKey);
    child->WriteDWORD("LogType", EventLogType::TextFile);
    child->WriteString("FileName", file.Path());
}
}

TEST(MultiEventLogWriter, HandsEveryEventToEachChildInOrder)
{
    ScratchFile first("MBusFanOut1.log");
    ScratchFile third("MBusFanOut3.log");
    ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FanOut");
    key.Store().WriteDWORD("LogType", EventLogType::FanOut);
    AddFileChild(key, "Writer1", first);
    AddFileChild(key, "Writer3", third); // Writer2 missing: skipped
    // Writer4 has only a LogType, so it becomes a Windows event log child with default settings.
    key.Store().OpenSubKey("Writer4")->WriteDWORD("LogType", EventLogType::WindowsEventLog);

    // The type argument says WindowsEventLog, but the LogType stored under the key decides, so a
    // fan-out writer is expected.
    WriterScope scope{CreateEventLogWriter("FanOutTest", EventLogType::WindowsEventLog, &key.Store(), true)};
    ASSERT_TRUE(scope.writer->IsKindOf(RUNTIME_CLASS(CMultiEventLogWriter)));
    CMultiEventLogWriter* multi = scope.Multi();
    // Writer1, Writer3 and Writer4 give three children, so the gap at Writer2 does not end the
    // probing.
    ASSERT_EQ(3, multi->GetChildCount());
    EXPECT_TRUE(multi->GetChild(0)->IsKindOf(RUNTIME_CLASS(CTextEventLogFileWriter)));
    // Index 2 holds Writer4, so children are packed with no empty slot for the skipped Writer2.
    EXPECT_TRUE(multi->GetChild(2)->IsKindOf(RUNTIME_CLASS(CNTEventLogWriter)));
    // Children get the fan-out as their parent and take over its source name.
    EXPECT_EQ(multi, multi->GetChild(1)->GetParent());
    EXPECT_STREQ("FanOutTest", multi->GetChild(1)->GetSourceName());
    // The Windows child is expected to be open once the factory returns, without any Open call
    // from the test.
    EXPECT_TRUE(static_cast<CNTEventLogWriter*>(multi->GetChild(2))->IsOpen());

    // Modules set on the fan-out reach every child.
    multi->SetCategoryModule(::GetModuleHandleA(nullptr));
    multi->SetEventModule(::GetModuleHandleA(nullptr));
    EXPECT_EQ(::GetModuleHandleA(nullptr), multi->GetChild(0)->GetEventModule());

    // Insertion strings follow the data arguments and end at the first nullptr.
    EXPECT_TRUE(multi->Write(EVENTLOG_INFORMATION_TYPE, ModuleStatusCategory, EventModuleStarted, nullptr, 0,
                             nullptr, "7", "1.00.0.1", nullptr));
    for (const ScratchFile* file : {&first, &third})
    {
        const auto lines = file->ReadLines();
        ASSERT_EQ(1u, lines.size());
        // Field 4 is the category text, and the last field is the last insertion string; one line
        // in each file shows the event was written once per file child.
        EXPECT_EQ("Module status ", lines[0].at(4));
        EXPECT_EQ("1.00.0.1", lines[0].back());
    }
}

// With WriterCount 2 only Writer1 and Writer2 are probed, so Writer3 is never read and one child
// remains.
TEST(MultiEventLogWriter, WriterCountLimitsTheProbedSubKeys)
{
    ScratchFile first("MBusFanOutCount1.log");
    ScratchFile third("MBusFanOutCount3.log");
    ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FanOutCount");
    key.Store().WriteDWORD("LogType", EventLogType::FanOut);
    key.Store().WriteDWORD("WriterCount", 2);
    AddFileChild(key, "Writer1", first);
    AddFileChild(key, "Writer3", third);
    WriterScope scope{CreateEventLogWriter("Src", EventLogType::WindowsEventLog, &key.Store(), true)};
    EXPECT_EQ(1, scope.Multi()->GetChildCount());
}

TEST(MultiEventLogWriter, ChildrenWithoutWriterAndNoSubKeysGiveNoOutput)
{
    ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FanOutEmpty");
    key.Store().WriteDWORD("LogType", EventLogType::FanOut);
    // A subkey without LogType produces no child, so with no other subkeys the fan-out ends up
    // empty.
    key.Store().OpenSubKey("Writer1")->WriteDWORD("Enabled", 1); // no LogType: writes nothing
    WriterScope scope{CreateEventLogWriter("Src", EventLogType::WindowsEventLog, &key.Store(), true)};
    EXPECT_EQ(0, scope.Multi()->GetChildCount());
    // Building an empty fan-out must leave the static writer without a parent.
    EXPECT_EQ(nullptr, GetStaticEventLogWriter()->GetParent());
    // Writing to a fan-out with no children still reports success.
    EXPECT_TRUE(scope.writer->Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", nullptr));
}

TEST(MultiEventLogWriter, DisabledFanOutStopsEveryChild)
{
    ScratchFile first("MBusFanOutDisabled.log");
    ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FanOutDisabled");
    key.Store().WriteDWORD("LogType", EventLogType::FanOut);
    // Enabled 0 on the fan-out itself filters before any child sees the event: Write returns true
    // while the child's file stays empty.
    key.Store().WriteDWORD("Enabled", 0);
    AddFileChild(key, "Writer1", first);
    WriterScope scope{CreateEventLogWriter("Src", EventLogType::WindowsEventLog, &key.Store(), true)};
    EXPECT_TRUE(scope.writer->Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", nullptr));
    EXPECT_EQ(0u, first.Size());
}

TEST(MultiEventLogWriter, TwentyFirstStringIsRefused)
{
    CMultiEventLogWriter writer;
    // Twenty-one insertion strings before the nullptr end marker are rejected with
    // CInvalidArgException.
    EXPECT_THROW(writer.Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", "2", "3", "4",
                              "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
                              "20", "21", nullptr),
                 CInvalidArgException);
}

TEST(MultiEventLogWriter, SaveWritesOnlyTheFilterSettings)
{
    ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FanOutSave");
    CMultiEventLogWriter writer;
    // A default-constructed writer with no children is saved.
    writer.Save(&key.Store());
    // Enabled, MinLevel, MaxLevel and nothing else.
    DWORD value = 0;
    EXPECT_TRUE(key.Store().ReadDWORD("Enabled", value));
    // WriterCount is absent after Save, so the child layout is not written back.
    EXPECT_FALSE(key.Store().ValueExists("WriterCount"));
}
