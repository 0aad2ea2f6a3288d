// Keeps browse and property calls off an address-space tree that is being torn down,
// and tells an enumerator whether the tree it was made on is still the current one.
//
// One process-wide object, alive from program start to exit: RPC threads can call an
// enumerator after the component (and its tree) is gone. Browse and property calls
// hold it shared for their whole body; the configuration load and unload and the
// deletion of the root hold it exclusively. Each load and unload bumps the generation,
// so an enumerator that noted the generation when it was made sees a Stop/Start of
// the component in the same process and answers E_FAIL instead of walking freed nodes.
#pragma once

#include <windows.h>

#include <atomic>

class CQELTreeGuard
{
public:
    CQELTreeGuard();
    CQELTreeGuard(const CQELTreeGuard&) = delete;
    CQELTreeGuard& operator=(const CQELTreeGuard&) = delete;

    static CQELTreeGuard& GetInstance();

    // Changes only under the exclusive hold.
    ULONG GetGeneration() const { return m_generation.load(); }

    void EnterShared() { AcquireSRWLockShared(&m_lock); }
    void LeaveShared() { ReleaseSRWLockShared(&m_lock); }
    // Exclusive hold; with newGeneration set the generation moves on.
    void EnterExclusive(bool newGeneration);
    void LeaveExclusive() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock;
    std::atomic<ULONG> m_generation{1};
};

// A browse or property call's shared hold for one scope.
class CQELTreeReadAccess
{
public:
    explicit CQELTreeReadAccess(CQELTreeGuard& guard = CQELTreeGuard::GetInstance()) : m_guard(guard)
    {
        m_guard.EnterShared();
    }
    ~CQELTreeReadAccess() { m_guard.LeaveShared(); }
    CQELTreeReadAccess(const CQELTreeReadAccess&) = delete;
    CQELTreeReadAccess& operator=(const CQELTreeReadAccess&) = delete;

    // True while the tree is the one of that generation.
    bool IsCurrent(ULONG generation) const { return m_guard.GetGeneration() == generation; }

private:
    CQELTreeGuard& m_guard;
};

// The load's, unload's or root deletion's exclusive hold for one scope.
class CQELTreeWriteAccess
{
public:
    explicit CQELTreeWriteAccess(bool newGeneration, CQELTreeGuard& guard = CQELTreeGuard::GetInstance())
        : m_guard(guard)
    {
        m_guard.EnterExclusive(newGeneration);
    }
    ~CQELTreeWriteAccess() { m_guard.LeaveExclusive(); }
    CQELTreeWriteAccess(const CQELTreeWriteAccess&) = delete;
    CQELTreeWriteAccess& operator=(const CQELTreeWriteAccess&) = delete;

private:
    CQELTreeGuard& m_guard;
};
