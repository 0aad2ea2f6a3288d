/*
 * Delays state reports by passing a hand-over between the requesting threads and the worker. A
 * requester waits on the hand-over event, then writes either a copy of the state and its delay or
 * the synchronous flag, and sets the request event. The worker reads what was written and sets the
 * hand-over event again. It then either starts the delay for the pending state, or cancels its
 * delay while the requester waits the delay itself. Reports from both sides go through the report
 * lock, and only the latest request is reported.
 */
#include "foundation/threads/TransitionDelayer.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/TickClock.h"
#include "foundation/time/TimeoutWindow.h"
#include "platform/InvalidArgException.h"

CTransitionDelayer::CTransitionDelayer()
{
    // Construction raises CInvalidArgException when either event cannot be created.
    EnsureArgument(m_requestEvent.CreateAutoReset() && m_handOverEvent.Create(FALSE, TRUE));
}

CTransitionDelayer::~CTransitionDelayer()
{
    if (IsActive())
    {
        // Reported before stopping, so a missed StopDelayer stays visible even when Stop throws,
        // which the destructor swallows.
        CThreadErrorSink::GetInstance().Report(GetWorkerName().c_str(), "Transition delayer destroyed while running.");
        try
        {
            Stop();
        }
        catch (...)
        {
        }
    }
    if (!m_requestEvent.Close() || !m_handOverEvent.Close())
        OutputDebugStringA("CTransitionDelayer: an event did not close\n");
}

void CTransitionDelayer::StartDelayer()
{
    EnsureArgument(Start());
}

void CTransitionDelayer::StopDelayer()
{
    Stop();
}

void CTransitionDelayer::RequestState(DWORD state)
{
    EnsureArgument(IsActive());
    // The exchange turns a repeat of the current request into a no-op: with 3 requested,
    // RequestState(3) calls nothing.
    const DWORD previous = m_requestedState.exchange(state);
    if (previous != state)
        OnRequestChanged(previous);
}

void CTransitionDelayer::SetReportedState(DWORD state)
{
    const DWORD previous = m_reportedState.exchange(state);
    if (previous != state)
        OnStateChanged(previous);
}

void CTransitionDelayer::OnRequestChanged(DWORD previous)
{
    (void)previous;
    const DWORD requested = m_requestedState.load();
    const DWORD delay = GetDelay(requested);
    // A negative limit sends every transition to the worker; otherwise only a delay above the
    // limit does. With a limit of 100, a delay of 250 goes to the worker and a delay of 50 is
    // waited here.
    if (m_synchronousLimit < 0 || static_cast<DWORD>(m_synchronousLimit) < delay)
    {
        // The copy fields are written only while the hand-over is held, so the worker never reads
        // a half-written request.
        TakeHandOver();
        m_synchronous = false;
        m_requestCopyState = requested;
        m_requestCopyDelay = delay;
        EnsureArgument(m_requestEvent.Set());
        return;
    }
    TakeHandOver();
    m_synchronous = true;
    EnsureArgument(m_requestEvent.Set());
    // The worker sees the synchronous flag, cancels any delay it was running and gives the
    // hand-over back, so other requesters can go on during this wait.
    WaitOutDelay(delay);
    // Only this request's own state, and only while no later request replaced it: a
    // later one is reported after its own delay.
    CSynCriticalSectionLock lock(&m_reportLock);
    if (m_requestedState.load() == requested && requested != m_reportedState.load())
        SetReportedState(requested);
}

void CTransitionDelayer::OnThreadStart()
{
    CWorkerThread::OnThreadStart();
    // Each thread start begins with no delay running, including after a restart.
    m_delayRunning = false;
}

void CTransitionDelayer::DoWork()
{
    // The bounded wait lets each pass check the running delay even when no request arrives.
    if (m_requestEvent.Wait(DefaultWaitTimeout) == WAIT_OBJECT_0)
    {
        // The requester wrote m_synchronous before setting the event, and while it holds the
        // hand-over no other requester can change the flag until GiveHandOverBack.
        if (m_synchronous)
        {
            m_delayRunning = false;
            GiveHandOverBack();
        }
        else
        {
            ApplyRequestCopy();
        }
    }
    if (!m_delayRunning)
        return;
    // A pending state equal to the reported one, such as a request back to the reported state,
    // ends the delay without a report.
    if (m_pendingState.load() != m_reportedState.load())
    {
        if (!IsTimeoutElapsed64(m_delayStart, m_pendingDelay, GetTickCount64Plus()))
            return;
        CSynCriticalSectionLock lock(&m_reportLock);
        // A later request not handed over yet replaces the pending state; a synchronous
        // one reports itself, so an older state must not follow it.
        if (m_pendingState.load() == m_requestedState.load())
            SetReportedState(m_pendingState.load());
    }
    m_delayRunning = false;
}

void CTransitionDelayer::TakeHandOver()
{
    // The worker gives the hand-over back within one pass; a worker that ended first
    // never will, so the wait ends with it.
    DWORD waited = m_handOverEvent.Wait(DefaultWaitTimeout);
    // A timeout while the worker is active only means it is busy; once the worker is inactive the
    // failed wait raises CInvalidArgException.
    while (waited == WAIT_TIMEOUT && IsActive())
        waited = m_handOverEvent.Wait(DefaultWaitTimeout);
    EnsureArgument(waited == WAIT_OBJECT_0);
}

void CTransitionDelayer::GiveHandOverBack()
{
    EnsureArgument(m_handOverEvent.Set());
}

void CTransitionDelayer::ApplyRequestCopy()
{
    // Both copies are read before the hand-over is given back, because the next requester may
    // overwrite them right after.
    const DWORD state = m_requestCopyState;
    const DWORD delay = m_requestCopyDelay;
    GiveHandOverBack();
    const DWORD previousPending = m_pendingState.exchange(state);
    if (previousPending != state)
        OnPendingChanged(previousPending);
    if (state != m_reportedState.load())
    {
        m_delayRunning = true;
        m_delayStart = GetTickCount64Plus();
        m_pendingDelay = delay;
    }
}
