// State mix-in: a lock count changed atomically, with hooks on the first lock and the
// last unlock (called outside any lock).
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CLockable : public virtual CObject
{
public:
    ~CLockable() override
    {
        if (m_count != 0)
            OutputDebugStringA("CLockable destroyed while locked\n");
    }

    void Lock()
    {
        if (InterlockedIncrement(&m_count) == 1)
            OnFirstLock();
    }
    void Unlock()
    {
        if (InterlockedDecrement(&m_count) == 0)
            OnLastUnlock();
    }
    void UnlockAll()
    {
        while (m_count != 0)
            Unlock();
    }
    bool IsLocked() const { return m_count != 0; }

    // Locks for the scope.
    class CScopedLock
    {
    public:
        explicit CScopedLock(CLockable& object) : m_object(object) { m_object.Lock(); }
        ~CScopedLock() { m_object.Unlock(); }
        CScopedLock(const CScopedLock&) = delete;
        CScopedLock& operator=(const CScopedLock&) = delete;

    private:
        CLockable& m_object;
    };

protected:
    virtual void OnFirstLock() {}
    virtual void OnLastUnlock() {}

private:
    volatile LONG m_count = 0;
};
