#include "comhost/EventLogThreadErrorSink.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterUse.h"

void CEventLogThreadErrorSink::Report(LPCSTR threadName, LPCSTR failure)
{
    try
    {
        CEventLogWriterUse()->Write(EVENTLOG_ERROR_TYPE, ModuleStatusCategory, EventServiceThreadTerminated, nullptr,
                                    0, nullptr, failure != nullptr ? failure : "",
                                    threadName != nullptr ? threadName : "", nullptr);
    }
    catch (...)
    {
        // The dying thread has nowhere else to report to; the default sink still can.
        CThreadErrorSink::Report(threadName, failure);
    }
}
