#include "foundation/threads/ThreadErrorSink.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
CThreadErrorSink& DefaultSink()
{
    static CThreadErrorSink sink;
    return sink;
}

std::atomic<CThreadErrorSink*> installedSink{nullptr};
}

void CThreadErrorSink::Report(LPCSTR threadName, LPCSTR failure)
{
    const std::string line = std::string("Thread \"") + (threadName != nullptr ? threadName : "")
        + "\" failed: " + (failure != nullptr ? failure : "") + "\n";
    OutputDebugStringA(line.c_str());
    std::fputs(line.c_str(), stderr);
}

CThreadErrorSink& CThreadErrorSink::GetInstance()
{
    CThreadErrorSink* sink = installedSink.load();
    return sink != nullptr ? *sink : DefaultSink();
}

CThreadErrorSink* CThreadErrorSink::SetInstance(CThreadErrorSink* sink)
{
    CThreadErrorSink* previous = installedSink.exchange(sink);
    return previous != nullptr ? previous : &DefaultSink();
}
