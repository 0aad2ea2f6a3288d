// Where a failure that ends a worker thread is reported, with the thread's name, so it
// is never silent. The host connects the process-wide sink to its event log; until
// then the default writes to the debug output and stderr.
#pragma once

#include <windows.h>

class CThreadErrorSink
{
public:
    virtual ~CThreadErrorSink() = default;

    virtual void Report(LPCSTR threadName, LPCSTR failure);

    static CThreadErrorSink& GetInstance();
    // Installs a sink (NULL restores the default) and returns the one it replaces. The
    // caller keeps the sink alive while it is installed.
    static CThreadErrorSink* SetInstance(CThreadErrorSink* sink);
};
