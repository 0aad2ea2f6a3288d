/*
 * Turns worker-thread failures into error events on whichever writer is current at the moment of
 * the report. If that write throws, the report goes to the base sink instead. The two reports
 * share Write and differ only in the event id.
 */
#include "comhost/EventLogThreadErrorSink.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"

void CEventLogThreadErrorSink::Report(LPCSTR threadName, LPCSTR failure)
{
    // The dying thread has nowhere else to report to; the default sink still can.
    if (!Write(EventServiceThreadTerminated, threadName, failure))
        CThreadErrorSink::Report(threadName, failure);
}

void CEventLogThreadErrorSink::ReportSurvived(LPCSTR threadName, LPCSTR failure)
{
    if (!Write(EventUnexpectedExecutionError, threadName, failure))
        CThreadErrorSink::ReportSurvived(threadName, failure);
}

bool CEventLogThreadErrorSink::Write(DWORD eventId, LPCSTR threadName, LPCSTR failure) noexcept
{
    try
    {
        // NULL texts become empty strings, because the trailing NULL pointer ends the
        // insert-string list. A FALSE result still counts as written; only an exception sends the
        // report to the default sink.
        GetCurrentEventLogWriter()->Write(EVENTLOG_ERROR_TYPE, ModuleStatusCategory, eventId, nullptr, 0, nullptr,
                                          failure != nullptr ? failure : "", threadName != nullptr ? threadName : "",
                                          nullptr);
        return true;
    }
    catch (...)
    {
        return false;
    }
}
