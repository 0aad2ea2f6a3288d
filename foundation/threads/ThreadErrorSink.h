// Where a failure on a worker thread is reported, with the thread's name, so it is
// never silent. Two kinds: a failure that ended the thread (Report), and one that a
// thread survived because it only failed one piece of its work, e.g. one request
// (ReportSurvived). The host connects the process-wide sink to its event log; until
// then the default writes to the debug output and stderr.
#pragma once

#include <windows.h>

#include <string>

class CThreadErrorSink
{
public:
    virtual ~CThreadErrorSink() = default;

    // The failure ended the thread.
    virtual void Report(LPCSTR threadName, LPCSTR failure);
    // The thread went on after the failure.
    virtual void ReportSurvived(LPCSTR threadName, LPCSTR failure);

    static CThreadErrorSink& GetInstance();
    // Installs a sink (NULL restores the default) and returns the one it replaces. The
    // caller keeps the sink alive while it is installed.
    static CThreadErrorSink* SetInstance(CThreadErrorSink* sink);
};

// Call only from inside a catch handler: the text of the exception in flight ("<No
// Message>" when it carries none).
std::string DescribeCurrentException() noexcept;
