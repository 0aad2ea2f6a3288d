/*
 * Tests the event-log writer factory. A LogType value in a settings key picks the writer class,
 * and missing or unusable values fall back to a shared static writer. The factory also loads
 * Enabled and the level range from the key and opens the writer on request. The current-writer
 * slot is covered too, as is the form that reads a source's key under HKLM\SOFTWARE\EventLogging.
 */
#include "comhost/EventLogWriterFactory.h"

#include "comhost/EventLogWriter.h"
#include "comhost/MultiEventLogWriter.h"
#include "comhost/NTEventLogWriter.h"
#include "comhost/TextEventLogDebugWriter.h"
#include "comhost/TextEventLogFileWriter.h"
#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr char TestKeyParent[] = "Software\\MBusTests";

// Counts Open calls so the tests can see whether the factory opened the writer; it declares no
// run-time class of its own, so it is seen as a CEventLogWriter.
class CMarkedWriter : public CEventLogWriter
{
public:
    BOOL Open(LPCSTR) override
    {
        ++opened;
        return TRUE;
    }
    int opened = 0;
};

// The creation function registered under a class name for the registered-class log type.
CEventLogWriter* NewMarkedWriter()
{
    return new CMarkedWriter;
}

// Deletes a factory result at the end of a case.
struct WriterScope
{
    // Ends each writer through DeleteEventLogWriter, which leaves the static writer in place.
    CEventLogWriter* writer;
    ~WriterScope() { DeleteEventLogWriter(writer, false); }
};
}

TEST(EventLogWriterFactory, LogTypeChoosesTheWriter)
{
    CEventLogWriter::RegisterWriterClass("FactoryTestWriter", NewMarkedWriter);
    struct Case
    {
        const char* name;
        int logType; // -1: value missing
        const char* logClass;
        int defaultLogType;
        const CRuntimeClass* expectedClass; // NULL: the static writer
    };
    const Case cases[] = {
        {"missing, default 1", -1, nullptr, EventLogType::WindowsEventLog, RUNTIME_CLASS(CNTEventLogWriter)},
        {"missing, default 0", -1, nullptr, EventLogType::None, nullptr},
        {"0", 0, nullptr, 1, nullptr},
        {"1", 1, nullptr, 0, RUNTIME_CLASS(CNTEventLogWriter)},
        {"2", 2, nullptr, 1, RUNTIME_CLASS(CTextEventLogFileWriter)},
        {"3", 3, nullptr, 1, RUNTIME_CLASS(CTextEventLogDebugWriter)},
        {"30", 30, nullptr, 1, RUNTIME_CLASS(CMultiEventLogWriter)},
        {"31 unknown class", 31, "NoSuchClass", 1, nullptr},
        {"31 without class", 31, nullptr, 1, nullptr},
        {"31 registered class", 31, "FactoryTestWriter", 1, RUNTIME_CLASS(CEventLogWriter)},
        {"unknown 7", 7, nullptr, 1, nullptr},
        {"unknown -5", -5, nullptr, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventLogTest::ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "Factory");
        key.Store().WriteDWORD("Enabled", 1); // the key exists in every case
        if (c.logType != -1)
            key.Store().WriteDWORD("LogType", static_cast<DWORD>(c.logType));
        if (c.logClass != nullptr)
            key.Store().WriteString("LogClass", c.logClass);
        // The default log type only matters when LogType is missing: the "0" and "1" cases carry
        // the opposite default and still follow the stored value.
        WriterScope scope{CreateEventLogWriter("FactoryTest", c.defaultLogType, &key.Store(), false)};
        ASSERT_NE(nullptr, scope.writer);
        if (c.expectedClass == nullptr)
        {
            // The value 0, unknown numbers and an unresolvable LogClass all give the static
            // writer, never null.
            EXPECT_TRUE(IsStaticEventLogWriter(scope.writer));
            continue;
        }
        EXPECT_FALSE(IsStaticEventLogWriter(scope.writer));
        // The registered class shows up as CEventLogWriter, and every real writer carries the
        // source name given to the factory.
        EXPECT_TRUE(scope.writer->IsKindOf(c.expectedClass));
        EXPECT_STREQ("FactoryTest", scope.writer->GetSourceName());
    }
}

TEST(EventLogWriterFactory, LoadsTheSettingsAndOpensOnRequest)
{
    CEventLogWriter::RegisterWriterClass("FactoryOpenWriter", NewMarkedWriter);
    EventLogTest::ScratchKey key(HKEY_CURRENT_USER, TestKeyParent, "FactoryOpen");
    key.Store().WriteDWORD("LogType", EventLogType::RegisteredClass);
    key.Store().WriteString("LogClass", "FactoryOpenWriter");
    // Enabled 0 and the level range 3 to 100 must come through on the writer as read from the key.
    key.Store().WriteDWORD("Enabled", 0);
    key.Store().WriteDWORD("MinLevel", 3);
    key.Store().WriteDWORD("MaxLevel", 100);
    for (bool open : {false, true})
    {
        SCOPED_TRACE(open);
        WriterScope scope{CreateEventLogWriter("Src", EventLogType::WindowsEventLog, &key.Store(), open)};
        // The cast rests on the key naming the registered class, whose creation function makes a
        // CMarkedWriter.
        auto* writer = static_cast<CMarkedWriter*>(scope.writer);
        // Open runs once when requested and not at all otherwise.
        EXPECT_EQ(open ? 1 : 0, writer->opened);
        EXPECT_FALSE(writer->GetEnabled());
        EXPECT_EQ(3, writer->GetMinLevel());
        EXPECT_EQ(100, writer->GetMaxLevel());
    }
}

TEST(EventLogWriterFactory, NullStoreAndNullWriterAreRefused)
{
    EXPECT_THROW(CreateEventLogWriter("Src", 1, nullptr, false), CInvalidArgException);
    EXPECT_THROW(DeleteEventLogWriter(nullptr, false), CInvalidArgException);
}

TEST(EventLogWriterFactory, StaticWriterIsNeverDeleted)
{
    // Deleting the static writer leaves it usable, so its Write still succeeds afterwards.
    DeleteEventLogWriter(GetStaticEventLogWriter(), true);
    EXPECT_TRUE(GetStaticEventLogWriter()->Write(EVENTLOG_SUCCESS, 1, 1, nullptr, 0, nullptr, nullptr));
}

TEST(EventLogWriterFactory, CurrentWriterFallsBackToTheStaticWriter)
{
    EXPECT_TRUE(IsStaticEventLogWriter(GetCurrentEventLogWriter()));
    CEventLogWriter writer;
    // SetCurrentEventLogWriter returns the previous writer; setting null restores the static
    // fallback, so the slot does not keep pointing at the local writer after it ends.
    EXPECT_TRUE(IsStaticEventLogWriter(SetCurrentEventLogWriter(&writer)));
    EXPECT_EQ(&writer, GetCurrentEventLogWriter());
    EXPECT_EQ(&writer, SetCurrentEventLogWriter(nullptr));
    EXPECT_TRUE(IsStaticEventLogWriter(GetCurrentEventLogWriter()));
}

TEST(EventLogWriterFactory, RegistryFormReadsEventLoggingKeyOfTheSource)
{
    EventLogTest::ScratchKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\EventLogging", "MBusFactoryTest");
    key.Store().WriteDWORD("LogType", EventLogType::TextDebug);
    // The source's key under SOFTWARE\EventLogging chooses TextDebug over the WindowsEventLog
    // default; for a missing key the default, here None, gives the static writer.
    WriterScope scope{CreateEventLogWriterFromRegistry("MBusFactoryTest", EventLogType::WindowsEventLog, true)};
    EXPECT_TRUE(scope.writer->IsKindOf(RUNTIME_CLASS(CTextEventLogDebugWriter)));
    WriterScope fallback{CreateEventLogWriterFromRegistry("MBusFactoryTestMissing", EventLogType::None, false)};
    EXPECT_TRUE(IsStaticEventLogWriter(fallback.writer));
}
