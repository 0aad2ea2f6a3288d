// Reports worker-thread failures into the current event-log writer, category 1, %1 the
// details, %2 the thread's name: a thread that died as event 0xC0000005, a failure the
// thread survived as event 0xC0000006.
#pragma once

#include "foundation/threads/ThreadErrorSink.h"

class CEventLogThreadErrorSink : public CThreadErrorSink
{
public:
    // Both never throw: a failure to write goes to the default sink.
    void Report(LPCSTR threadName, LPCSTR failure) override;
    void ReportSurvived(LPCSTR threadName, LPCSTR failure) override;

private:
    // False when the writer failed.
    static bool Write(DWORD eventId, LPCSTR threadName, LPCSTR failure) noexcept;
};
