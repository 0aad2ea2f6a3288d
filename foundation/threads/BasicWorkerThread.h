// Runs a unit of work (DoWork) in a loop on its own thread until asked to stop; can be
// paused, and is ready to be started again when the thread has ended. A failure that
// escapes the loop ends the thread and is reported through OnError, whose default
// writes it to the process-wide CThreadErrorSink.
#pragma once

#include "foundation/threads/AbstractWorkerThread.h"
#include "foundation/sync/KernelHandle.h"
#include "foundation/sync/SynCriticalSection.h"

#include <windows.h>

#include <atomic>
#include <string>

class CWorkerThreadGroup;

class CBasicWorkerThread : public CAbstractWorkerThread
{
public:
    // Reserved, not committed.
    static constexpr unsigned StackReservation = 256000;

    CBasicWorkerThread();
    // The owner stops the thread first; destroying a running worker is a broken
    // precondition, reported to the error sink (a destructor cannot raise).
    ~CBasicWorkerThread() override;

    CBasicWorkerThread(const CBasicWorkerThread&) = delete;
    CBasicWorkerThread& operator=(const CBasicWorkerThread&) = delete;

    void RequestStop() override;
    // True when the thread runs (also when it ran already); false when no thread could
    // be created (GetLastError of the creation in GetLastThreadError).
    bool Start() override;
    // Asks the thread to stop and waits for its end; not from the worker itself.
    void Stop() override;
    // Asks a running thread to end after its current unit of work, without waiting;
    // unlike RequestStop, a thread that is not running is left ready for its next Start.
    void RequestStopWhileRunning();

    void Pause();
    void Continue();
    bool IsPaused() const;
    bool ShouldRun() const;
    bool IsActive() const;
    // A handle only the worker's owner may use while the thread runs; NULL without one.
    HANDLE GetHandle() const;
    DWORD GetThreadId() const;
    DWORD GetLastThreadError() const;

    // True when the thread has ended (or there is none) within the time.
    bool WaitForThread(DWORD milliseconds);
    // 1 thread ended, -1 a message arrived for the caller, 0 time-out or failure.
    int MsgWaitForThread(DWORD milliseconds);
    // Stop for a caller that owns windows: dispatches its messages while it waits.
    int StopPumpingMessages();

    void SetGroup(CWorkerThreadGroup* group);

    // The name the error reports carry; "Worker thread <id>" when none was given.
    void SetWorkerName(const char* name);
    std::string GetWorkerName() const;

protected:
    virtual HANDLE CreateThread(DWORD* threadId);
    virtual void OnThreadStart();
    virtual void OnThreadEnd();
    virtual void OnError(const char* text);
    virtual void DoWork();

private:
    friend class CWorkerThreadGroup;

    static unsigned __stdcall ThreadProcedure(void* argument);
    void RunBody();
    template <typename Step> void RunGuarded(Step step);
    void ReportFailure(const char* text) noexcept;
    void FinishBody();
    bool ExchangeActive(bool active);
    bool IsCallerWorker() const;
    // A duplicate of the thread handle to wait on, which stays valid when the body
    // closes its own; empty when there is no thread. False when duplicating failed.
    bool DuplicateThreadHandle(CKernelHandle& duplicate);

    std::atomic<int> m_run{1};
    std::atomic<int> m_paused{0};
    std::atomic<int> m_running{0};
    std::atomic<int> m_active{0};
    // Guards the handle and the hand-over between Start and the end of the body.
    mutable CSynCriticalSection m_threadLock;
    CKernelHandle m_handle;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<DWORD> m_lastError{0};
    CWorkerThreadGroup* m_group;
    std::string m_name;
};
