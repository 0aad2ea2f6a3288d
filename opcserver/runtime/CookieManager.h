// The lock of a process-wide handle map. Holding it keeps every entry, and so the
// object behind it (whose removal takes the same lock), alive. Recursive: a thread that
// holds it may look up in the same map again.
#pragma once

#include "foundation/sync/SynCriticalSection.h"

class CCookieManager
{
public:
    CCookieManager() = default;
    CCookieManager(const CCookieManager&) = delete;
    CCookieManager& operator=(const CCookieManager&) = delete;

    void EnterLock() { m_lock.Enter(); }
    void LeaveLock() { m_lock.Leave(); }
    CSynCriticalSection& GetLock() { return m_lock; }

private:
    CSynCriticalSection m_lock;
};
