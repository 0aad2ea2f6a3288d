// Reports a requested state only after it has been held for a delay that depends on the
// state, so that short flickers are not reported. A request back to the reported state
// before the delay ran out cancels the pending change. Transitions whose delay is at
// most the synchronous limit are handled on the requesting thread instead.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynEvent.h"
#include "foundation/threads/WorkerThread.h"

#include <windows.h>

#include <atomic>

class CTransitionDelayer : public virtual CWorkerThread
{
public:
    // The synchronous limit that sends every transition to the worker.
    static constexpr LONG NeverSynchronous = -1;

    CTransitionDelayer();
    // The owner stops the delayer first; a running one is reported and stopped here.
    ~CTransitionDelayer() override;

    void StartDelayer();
    void StopDelayer();

    // Any thread; the delayer must be running (else CInvalidArgException, also when it
    // stops while the request waits for its turn). Requests are handed to the worker one
    // at a time.
    void RequestState(DWORD state);

    DWORD GetRequestedState() const { return m_requestedState.load(); }
    DWORD GetPendingState() const { return m_pendingState.load(); }
    DWORD GetReportedState() const { return m_reportedState.load(); }

protected:
    // For derived classes: a delay at most this long is waited on the requesting thread.
    void SetSynchronousLimit(LONG limit) { m_synchronousLimit = limit; }

    virtual void OnPendingChanged(DWORD previous) { (void)previous; }
    // On the thread that changed it: the worker, or the requester of a synchronous one;
    // never on two threads at once.
    virtual void OnStateChanged(DWORD previous) { (void)previous; }
    virtual void SetReportedState(DWORD state);
    virtual void OnRequestChanged(DWORD previous);
    virtual DWORD GetDelay(DWORD state) { (void)state; return 0; }

    void OnThreadStart() override;
    void DoWork() override;
    // The requesting thread's wait for a synchronous transition.
    virtual void WaitOutDelay(DWORD delay) { Sleep(delay); }

private:
    void TakeHandOver();
    void GiveHandOverBack();
    void ApplyRequestCopy();

    LONG m_synchronousLimit = NeverSynchronous;
    std::atomic<DWORD> m_requestedState{0};
    CSynEvent m_requestEvent;
    // Written by a requester holding the hand-over, read by the worker before it gives
    // the hand-over back.
    bool m_synchronous = false;
    DWORD m_requestCopyState = 0;
    DWORD m_requestCopyDelay = 0;
    CSynEvent m_handOverEvent;
    // Worker only.
    bool m_delayRunning = false;
    std::atomic<DWORD> m_pendingState{0};
    DWORD m_pendingDelay = 0;
    LONGLONG m_delayStart = 0;
    std::atomic<DWORD> m_reportedState{0};
    // Serialises the reports of the worker and of synchronous requesters.
    CSynCriticalSection m_reportLock;
};
