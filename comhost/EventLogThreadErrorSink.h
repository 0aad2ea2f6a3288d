// Reports a worker thread that died into the current event-log writer: event
// 0xC0000005, category 1, %1 the details, %2 the thread's name.
#pragma once

#include "foundation/threads/ThreadErrorSink.h"

class CEventLogThreadErrorSink : public CThreadErrorSink
{
public:
    // Never throws: a failure to write is dropped.
    void Report(LPCSTR threadName, LPCSTR failure) override;
};
