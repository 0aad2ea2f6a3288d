// Bounded first-in first-out hand-over between threads: any number of producers,
// exactly one consumer. The signal is set exactly while the queue holds entries, so
// the consumer sleeps on it with a time-out. Its lock is the innermost lock: nothing
// else is taken while it is held, and the hooks (run under it) must not block.
#pragma once

#include "foundation/sync/SingleActorModel.h"
#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/InvalidArgException.h"
#include "platform/List.h"
#include "platform/Object.h"

#include <windows.h>

// The capacity of the server's queues: in practice unbounded.
inline constexpr int UnboundedQueueCapacity = 0x7FFFFFFF;

template <class T, class ARG, class MODEL = CSingleActorModel>
class CQueue : public virtual CObject
{
public:
    explicit CQueue(int capacity) : m_capacity(capacity), m_lowWaterMark(capacity / 2)
    {
        EnsureArgument(capacity >= 1);
        EnsureArgument(m_signal.CreateUnsignaled(TRUE) != FALSE);
    }

    ~CQueue() override
    {
        m_signal.CloseIfOpen();
    }

    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;

    // False when the queue is full; the item is then not stored.
    bool Push(ARG item)
    {
        CSynCriticalSectionLock lock(&m_lock);
        const int previousCount = GetCountLocked();
        if (previousCount >= m_capacity)
        {
            if (!m_full)
            {
                m_full = true;
                OnFullChanged(false);
            }
            return false;
        }
        m_list.AddTail(item);
        EnsureArgument(GetCountLocked() == previousCount + 1);
        OnCountChanged(previousCount);
        OnItemAdded(item);
        // Set on the way from empty only: a signal call is a kernel (under Wine a
        // server) round trip, and the signal is already set while entries wait.
        if (previousCount == 0)
            m_signal.Set();
        return true;
    }

    // Waits up to milliseconds for an entry: true with the oldest one in item, false
    // when the time ran out (item untouched). Only the one consumer calls it.
    bool Pop(DWORD milliseconds, T& item)
    {
        // Entries waiting are taken without a wait on the signal; only the one
        // consumer pops, so the count cannot drop in between.
        if (GetCount() == 0)
        {
            const DWORD waited = m_signal.Wait(milliseconds);
            if (waited == WAIT_TIMEOUT)
                return false;
            EnsureArgument(waited == WAIT_OBJECT_0);
        }

        CSynCriticalSectionLock lock(&m_lock);
        const int previousCount = GetCountLocked();
        EnsureArgument(previousCount > 0);
        item = m_list.RemoveHead();
        const int count = GetCountLocked();
        EnsureArgument(count == previousCount - 1);
        OnCountChanged(previousCount);
        if (count <= m_lowWaterMark && m_full)
        {
            m_full = false;
            OnFullChanged(true);
        }
        OnItemRemoved(item);
        if (count == 0)
            m_signal.Reset();
        return true;
    }

    int GetCount()
    {
        CSynCriticalSectionLock lock(&m_lock);
        return GetCountLocked();
    }

    bool IsFull()
    {
        CSynCriticalSectionLock lock(&m_lock);
        return m_full;
    }

    // For tests and diagnostics: whether the signal is set (without consuming it).
    bool IsSignalled()
    {
        return m_signal.Wait(0) == WAIT_OBJECT_0;
    }

protected:
    // Hooks, run with the queue's lock held on the pushing or popping thread.
    virtual void OnFullChanged(bool /*previous*/) {}
    virtual void OnItemRemoved(ARG /*item*/) {}
    virtual void OnItemAdded(ARG /*item*/) {}
    virtual void OnCountChanged(int /*previous*/) {}

private:
    int GetCountLocked() const
    {
        return static_cast<int>(m_list.GetCount());
    }

    bool m_full = false;
    CList<T, ARG> m_list;
    MODEL m_signal;
    CSynCriticalSection m_lock;
    const int m_capacity;
    const int m_lowWaterMark;
};
