/*
 * Runs a worker thread whose body calls DoWork in a loop until m_run is cleared. The controlling
 * thread can start, pause, stop and wait for it. Start, FinishBody and the handle duplication for
 * waits all take m_threadLock, so starting, ending and waiting never interleave on the handle.
 * Membership is kept in the group when one is set, otherwise in m_active, and ExchangeActive
 * chooses which. A stop is a cleared m_run followed by a wait on a duplicated handle.
 * IsCallerWorker keeps the worker from waiting for itself.
 */
#include "foundation/threads/BasicWorkerThread.h"

#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/sync/HandleOperations.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/threads/WorkerThreadGroup.h"
#include "platform/InvalidArgException.h"

#include <process.h>

#include <cstdio>

namespace
{
// The worker whose body runs on this thread, so a worker can tell its own thread even
// before Start has stored the thread id.
thread_local const CBasicWorkerThread* currentWorker = nullptr;
}

CBasicWorkerThread::CBasicWorkerThread() : m_group(DefaultWorkerThreadGroup)
{
}

CBasicWorkerThread::~CBasicWorkerThread()
{
    // A running worker is told to stop and is waited for, except from its own body, where that
    // wait would never end.
    if (m_running.load() != 0)
    {
        RequestStop();
        CThreadErrorSink::GetInstance().Report(GetWorkerName().c_str(), "Destroyed while running.");
        if (!IsCallerWorker())
            WaitForThread(INFINITE);
    }
    // A destructor must not raise, so a failure to leave the group is dropped.
    if (m_group != nullptr && m_active.load() != 0)
    {
        try
        {
            m_group->SetMember(this, false);
        }
        catch (...)
        {
        }
    }
    // Let a body that is just finishing leave the lock before it goes away.
    CSynCriticalSectionLock lock(&m_threadLock);
}

void CBasicWorkerThread::RequestStop()
{
    m_run = 0;
}

bool CBasicWorkerThread::Start()
{
    CSynCriticalSectionLock lock(&m_threadLock);
    // A worker that is already active makes a second Start a no-op that returns true.
    if (ExchangeActive(true))
        return true;
    // If the worker is inactive but still running, a stopped body has not finished yet. Starting
    // again would run two bodies, so the flag is restored and an exception is raised.
    if (m_running.load() != 0)
    {
        ExchangeActive(false);
        ThrowInvalidArgException();
    }
    // The flag is set before the thread exists, so a body that starts at once is already counted
    // as running.
    m_running = 1;
    DWORD threadId = 0;
    const HANDLE handle = CreateThread(&threadId);
    if (handle == nullptr)
    {
        m_lastError = GetLastError();
        m_running = 0;
        m_threadId = 0;
        // The membership just taken is given back, and the exchange must report that it was set.
        EnsureArgument(ExchangeActive(false));
        return false;
    }
    m_handle = CKernelHandle(handle);
    m_threadId = threadId;
    EnsureArgument(threadId != 0);
    return true;
}

void CBasicWorkerThread::Stop()
{
    EnsureArgument(!IsCallerWorker());
    // Only the caller that switches active off goes on to stop and wait; any other caller returns
    // at once.
    if (!ExchangeActive(false))
        return;
    RequestStop();
    if (WaitForThread(INFINITE))
        return;
    char text[64];
    std::snprintf(text, sizeof text, "Wait failed, error code %lu.", m_lastError.load());
    OnError(text);
}

void CBasicWorkerThread::Pause()
{
    m_paused = 1;
}

void CBasicWorkerThread::Continue()
{
    m_paused = 0;
}

bool CBasicWorkerThread::IsPaused() const
{
    return m_paused.load() != 0;
}

bool CBasicWorkerThread::ShouldRun() const
{
    return m_run.load() != 0;
}

bool CBasicWorkerThread::IsActive() const
{
    return m_active.load() != 0;
}

HANDLE CBasicWorkerThread::GetHandle() const
{
    CSynCriticalSectionLock lock(&m_threadLock);
    return m_handle.Get();
}

DWORD CBasicWorkerThread::GetThreadId() const
{
    return m_threadId.load();
}

DWORD CBasicWorkerThread::GetLastThreadError() const
{
    return m_lastError.load();
}

bool CBasicWorkerThread::WaitForThread(DWORD milliseconds)
{
    EnsureArgument(!IsCallerWorker());
    CKernelHandle thread;
    // Waiting on a duplicate keeps the wait valid if FinishBody closes the original handle
    // meanwhile. No handle means the body has finished, which counts as success.
    if (!DuplicateThreadHandle(thread))
        return false;
    if (!thread)
        return true;
    switch (WaitForSingleObject(thread.Get(), milliseconds))
    {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_FAILED:
        m_lastError = GetLastError();
        return false;
    // A timeout gives false and leaves m_lastError as it was.
    default:
        return false;
    }
}

int CBasicWorkerThread::MsgWaitForThread(DWORD milliseconds)
{
    EnsureArgument(!IsCallerWorker());
    CKernelHandle thread;
    if (!DuplicateThreadHandle(thread))
        return 0;
    if (!thread)
        return 1;
    const HANDLE handle = thread.Get();
    // With QS_ALLEVENTS, new input or messages wake the wait as WAIT_OBJECT_0 + 1. This is
    // returned as -1 so the caller can dispatch messages and wait again.
    switch (MsgWaitForMultipleObjects(1, &handle, FALSE, milliseconds, QS_ALLEVENTS))
    {
    case WAIT_OBJECT_0:
        return 1;
    case WAIT_OBJECT_0 + 1:
        return -1;
    case WAIT_FAILED:
        m_lastError = GetLastError();
        return 0;
    default:
        return 0;
    }
}

int CBasicWorkerThread::StopPumpingMessages()
{
    EnsureArgument(!IsCallerWorker());
    if (!ExchangeActive(false))
        return 0;
    RequestStop();
    int result = 0;
    // Pending messages are dispatched before each wait, so a body that waits on this thread's
    // messages can still finish. The loop ends with 1 when the thread has ended, or 0 when the
    // wait failed.
    do
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        result = MsgWaitForThread(INFINITE);
    } while (result == -1);
    return result;
}

void CBasicWorkerThread::SetGroup(CWorkerThreadGroup* group)
{
    m_group = group;
}

void CBasicWorkerThread::SetWorkerName(const char* name)
{
    CSynCriticalSectionLock lock(&m_threadLock);
    m_name = name != nullptr ? name : "";
}

std::string CBasicWorkerThread::GetWorkerName() const
{
    CSynCriticalSectionLock lock(&m_threadLock);
    if (!m_name.empty())
        return m_name;
    // Without a name or a running thread, this gives "Worker thread 0".
    return "Worker thread " + std::to_string(m_threadId.load());
}

HANDLE CBasicWorkerThread::CreateThread(DWORD* threadId)
{
    EnsureArgument(threadId != nullptr);
    unsigned id = 0;
    // STACK_SIZE_PARAM_IS_A_RESERVATION makes StackReservation a reserved size, not a committed
    // one. A failure gives 0, which becomes the null handle that Start checks.
    const uintptr_t handle = _beginthreadex(nullptr, StackReservation, &ThreadProcedure, this,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
    *threadId = id;
    return reinterpret_cast<HANDLE>(handle);
}

void CBasicWorkerThread::OnThreadStart()
{
}

void CBasicWorkerThread::OnThreadEnd()
{
}

void CBasicWorkerThread::OnError(const char* text)
{
    EnsureArgument(text != nullptr);
    CThreadErrorSink::GetInstance().Report(GetWorkerName().c_str(), text);
}

void CBasicWorkerThread::DoWork()
{
    // The default body only sleeps, so each loop check waits DefaultWaitTimeout.
    Sleep(DefaultWaitTimeout);
}

unsigned __stdcall CBasicWorkerThread::ThreadProcedure(void* argument)
{
    static_cast<CBasicWorkerThread*>(argument)->RunBody();
    return 0;
}

void CBasicWorkerThread::RunBody()
{
    currentWorker = this;
    RunGuarded([this] {
        OnThreadStart();
        // m_run is checked only between calls, so a stop takes effect after the current DoWork
        // returns. A paused worker sleeps DefaultWaitTimeout between checks.
        while (m_run.load() != 0)
        {
            if (m_paused.load() != 0)
                Sleep(DefaultWaitTimeout);
            else
                DoWork();
        }
    });
    // This runs in a separate guard, so OnThreadEnd runs even after the loop has failed.
    RunGuarded([this] { OnThreadEnd(); });
    currentWorker = nullptr;
    FinishBody();
}

template <typename Step> void CBasicWorkerThread::RunGuarded(Step step)
{
    // Nothing may escape the thread: a failure stops the loop and is reported.
    try
    {
        step();
    }
    catch (...)
    {
        ReportFailure(DescribeCurrentException().c_str());
    }
}

void CBasicWorkerThread::ReportFailure(const char* text) noexcept
{
    const char* failure = text != nullptr ? text : "";
    RequestStop();
    try
    {
        OnError(failure);
    }
    catch (...)
    {
        // If OnError itself raises, the text still reaches the sink under the stored name.
        CThreadErrorSink::GetInstance().Report(m_name.c_str(), failure);
    }
}

void CBasicWorkerThread::FinishBody()
{
    // Under the lock, so that a Start on another thread cannot interleave with the
    // reset, and a Stop duplicates the handle either before the close or not at all.
    CSynCriticalSectionLock lock(&m_threadLock);
    m_running = 0;
    if (!m_handle.Close())
        m_lastError = GetLastError();
    // The flags go back to their start values, so a later Start runs the loop again, unpaused.
    m_run = 1;
    m_paused = 0;
    m_threadId = 0;
    try
    {
        ExchangeActive(false);
    }
    catch (...)
    {
        // Even if the group fails, the local flag is cleared.
        m_active = 0;
    }
}

bool CBasicWorkerThread::ExchangeActive(bool active)
{
    if (m_group != nullptr)
        return m_group->SetMember(this, active);
    // exchange returns the previous state, so true means the worker was already active.
    return m_active.exchange(active ? 1 : 0) != 0;
}

bool CBasicWorkerThread::IsCallerWorker() const
{
    // The id test also recognises the worker's thread after RunBody clears currentWorker and
    // before FinishBody resets the id.
    return currentWorker == this
        || (m_threadId.load() != 0 && m_threadId.load() == ::GetCurrentThreadId());
}

bool CBasicWorkerThread::DuplicateThreadHandle(CKernelHandle& duplicate)
{
    CSynCriticalSectionLock lock(&m_threadLock);
    if (!m_handle)
        return true;
    duplicate = CKernelHandle(CHandleOperations::GetInstance().DuplicateForWait(m_handle.Get()));
    if (!duplicate)
    {
        m_lastError = GetLastError();
        return false;
    }
    return true;
}
