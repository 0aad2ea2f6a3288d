#include "mbus/comm/MBusLocks.h"

#include "foundation/sync/SynCriticalSection.h"

#include <memory>

namespace
{
std::unique_ptr<CSynCriticalSection> traceFileLock;
std::unique_ptr<CSynCriticalSection> tracePortLock;
} // namespace

void InitializeMBusLocks()
{
    if (!tracePortLock)
        tracePortLock = std::make_unique<CSynCriticalSection>();
    if (!traceFileLock)
        traceFileLock = std::make_unique<CSynCriticalSection>();
}

void DeleteTracePortLock()
{
    tracePortLock.reset();
}

void DeleteTraceFileLock()
{
    traceFileLock.reset();
}

CSynCriticalSection* GetTraceFileLock()
{
    return traceFileLock.get();
}

CSynCriticalSection* GetTracePortLock()
{
    return tracePortLock.get();
}
