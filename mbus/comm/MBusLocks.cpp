#include "mbus/comm/MBusLocks.h"

#include "foundation/sync/SynCriticalSection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
// A thread that fetched a lock just before communication stopped may still enter it,
// so a deleted lock is retired, not freed: the accessor stops handing it out and the
// object lives on until the process ends (one small object per stop).
class CRetiringLock
{
public:
    void Create()
    {
        if (m_current.load() != nullptr)
            return;
        auto lock = std::make_unique<CSynCriticalSection>();
        m_current.store(lock.get());
        Keep(std::move(lock));
    }
    void Retire() { m_current.store(nullptr); }
    CSynCriticalSection* Get() const { return m_current.load(); }

private:
    void Keep(std::unique_ptr<CSynCriticalSection> lock)
    {
        std::lock_guard<std::mutex> guard(m_keptLock);
        m_kept.push_back(std::move(lock));
    }

    std::atomic<CSynCriticalSection*> m_current{nullptr};
    std::mutex m_keptLock;
    std::vector<std::unique_ptr<CSynCriticalSection>> m_kept;
};

CRetiringLock traceFileLock;
CRetiringLock tracePortLock;
} // namespace

void InitializeMBusLocks()
{
    tracePortLock.Create();
    traceFileLock.Create();
}

void DeleteTracePortLock()
{
    tracePortLock.Retire();
}

void DeleteTraceFileLock()
{
    traceFileLock.Retire();
}

CSynCriticalSection* GetTraceFileLock()
{
    return traceFileLock.Get();
}

CSynCriticalSection* GetTracePortLock()
{
    return tracePortLock.Get();
}
