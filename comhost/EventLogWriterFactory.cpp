/*
 * Builds event-log writers from settings and keeps the process-wide current writer.
 * CreateEventLogWriter reads LogType, makes the writer it names, then sets its source name, loads
 * its settings and optionally opens it; a failure in those steps deletes the writer again. A
 * static base writer, which writes nothing, stands in when no writer is current or the type is
 * unknown, and DeleteEventLogWriter never deletes it.
 */
#include "comhost/EventLogWriterFactory.h"

#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterUse.h"
#include "comhost/MultiEventLogWriter.h"
#include "comhost/NTEventLogWriter.h"
#include "comhost/TextEventLogDebugWriter.h"
#include "comhost/TextEventLogFileWriter.h"
#include "foundation/settings/ApplicationRegistry.h"
#include "platform/InvalidArgException.h"

#include <atomic>

namespace
{
constexpr char LogTypeValueName[] = "LogType";
constexpr char LogClassValueName[] = "LogClass";

// The pointer is atomic so that setting and reading it from different threads sees a whole value.
// nullptr means the static writer.
std::atomic<CEventLogWriter*> currentWriter{nullptr};

CEventLogWriter* NewWriter(int logType, CAbstractRegistry& store)
{
    switch (logType)
    {
    case EventLogType::WindowsEventLog:
        return new CNTEventLogWriter;
    case EventLogType::TextFile:
        return new CTextEventLogFileWriter;
    case EventLogType::TextDebug:
        return new CTextEventLogDebugWriter;
    case EventLogType::FanOut:
        return new CMultiEventLogWriter;
    case EventLogType::RegisteredClass:
    {
        CString className;
        store.ReadString(LogClassValueName, className);
        const CEventLogWriter::Creator creator = CEventLogWriter::LookupWriterClass(className);
        // An unregistered or empty LogClass gives the static writer, as does any unknown LogType.
        return creator != nullptr ? creator() : GetStaticEventLogWriter();
    }
    default:
        return GetStaticEventLogWriter();
    }
}
}

CEventLogWriter* GetStaticEventLogWriter()
{
    static CEventLogWriter writer;
    return &writer;
}

bool IsStaticEventLogWriter(const CEventLogWriter* writer)
{
    return writer == GetStaticEventLogWriter();
}

CEventLogWriter* CreateEventLogWriter(LPCSTR sourceName, int defaultLogType, CAbstractRegistry* store, bool open)
{
    EnsureArgument(store != nullptr);
    int logType = defaultLogType;
    // A missing LogType keeps defaultLogType.
    store->ReadInt(LogTypeValueName, logType);
    CEventLogWriter* writer = NewWriter(logType, *store);
    EnsureArgument(writer != nullptr);
    try
    {
        writer->SetSourceName(sourceName);
        writer->Load(store);
        if (open)
            writer->Open(nullptr);
    }
    catch (...)
    {
        // Open is the last step, so a writer that failed was never opened and is deleted without
        // Close.
        DeleteEventLogWriter(writer, false);
        throw;
    }
    return writer;
}

CEventLogWriter* CreateEventLogWriterFromRegistry(LPCSTR sourceName, int defaultLogType, bool open)
{
    // The settings come from the source's own key under EventLoggingKeyName. A NULL source name
    // uses the empty name.
    CApplicationRegistry store(EventLoggingKeyName, sourceName != nullptr ? sourceName : "");
    return CreateEventLogWriter(sourceName, defaultLogType, &store, open);
}

void DeleteEventLogWriter(CEventLogWriter* writer, bool close)
{
    EnsureArgument(writer != nullptr);
    if (IsStaticEventLogWriter(writer))
    {
        if (close)
            writer->Close();
        return;
    }
    // A write that got the writer while it was current ends first.
    CEventLogWriterUse::WaitUntilUnused(writer);
    if (close)
        writer->Close();
    delete writer;
}

CEventLogWriter* GetCurrentEventLogWriter()
{
    CEventLogWriter* writer = currentWriter.load();
    return writer != nullptr ? writer : GetStaticEventLogWriter();
}

CEventLogWriter* SetCurrentEventLogWriter(CEventLogWriter* writer)
{
    CEventLogWriter* previous = currentWriter.exchange(writer);
    // The caller gets back the previous writer to dispose of; when none was set this is the static
    // writer, which DeleteEventLogWriter only closes.
    return previous != nullptr ? previous : GetStaticEventLogWriter();
}
