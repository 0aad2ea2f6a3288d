// Runs tasks at their due times on its own worker thread. Relative tasks are queued on
// the 64-bit tick clock, absolute ones on UTC FILETIMEs, woken by a waitable timer so
// that they follow the wall clock; after a change of the system time OnSystemTimeChanged
// recomputes the absolute due times of every started scheduler.
//
// Targets run on the worker without the scheduler's lock, so they may schedule and
// unschedule tasks. A target that raises is reported to the thread-error sink and the
// other tasks still run. Once Unschedule has returned, the task neither runs nor is
// armed again (a run in flight on another thread is waited for), so it may be deleted.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynEvent.h"
#include "foundation/sync/SynWaitableTimer.h"
#include "foundation/threads/BasicWorkerThread.h"
#include "foundation/threads/ScheduleTask.h"

#include <map>
#include <set>
#include <vector>

class CScheduler : public virtual CObject, public virtual CBasicWorkerThread
{
public:
    // Lock, timer and event are created here (a failure raises CInvalidArgException).
    CScheduler();
    // The owner stops scheduling and unschedules every task first; anything left is
    // reported (a destructor does not raise), and a running scheduler is stopped.
    ~CScheduler() override;

    // Also wakes the worker, so that a stop does not wait out the pass's wait.
    void RequestStop() override;

    void StartScheduling();
    // Not from a target: the worker cannot wait for its own end (CInvalidArgException,
    // nothing changed).
    void StopScheduling();
    bool IsScheduling() const { return m_started; }

    CScheduleTask* NewTask();
    // Unschedules the task first.
    void DeleteTask(CScheduleTask* task);

    // A relative schedule: due delay ms after the first arming, then every interval ms
    // (RunOnce: once; 0 raises CInvalidArgException).
    bool Schedule(CScheduleTask* task, CRunnable* target, DWORD delay, DWORD interval);
    // Copies the parameters into the task and arms it; false (nothing changed) when it
    // is queued already.
    bool Schedule(CScheduleTask* task, CRunnable* target, const CScheduleTaskParameters& parameters);
    // Queues a task that is not queued; false otherwise.
    bool Arm(CScheduleTask* task);
    // true when the task was scheduled (queued, or due in the running pass).
    bool Unschedule(CScheduleTask* task);
    int GetTaskCount();
    // New due times for every absolute task from the current system time.
    void RescheduleAbsolute();
    // Wakes the worker for a pass now (after the clock was changed, for example).
    void Wake();

    // RescheduleAbsolute on every started scheduler of the process.
    static void OnSystemTimeChanged();

protected:
    // Sets the timer to the earliest absolute due time (or cancels it).
    virtual void OnNextAbsoluteDueChanged(ULONGLONG previousEarliest);
    virtual void OnTimerError() {}

    void DoWork() override;
    // How long a pass waits for the wake event or the timer: up to the earliest due
    // tick and due time, at most DefaultWaitTimeout.
    virtual DWORD GetPassWait();

private:
    using TickQueue = std::multimap<LONGLONG, CScheduleTask*>;
    using TimeQueue = std::multimap<ULONGLONG, CScheduleTask*>;

    void QueueOnTick(CScheduleTask* task, LONGLONG due);
    void QueueOnTime(CScheduleTask* task, ULONGLONG due);
    // Removes the task's entry; false when it has none.
    bool RemoveFromQueue(CScheduleTask* task);
    void UpdateEarliestTick();
    void UpdateEarliestTime();
    std::vector<CScheduleTask*> CollectDueTasks();
    void RunCollected(CScheduleTask* task);
    void RunTarget(CScheduleTask* task);
    bool IsSchedulerThread() const;

    bool m_started = false;
    TimeQueue m_timeQueue;
    ULONGLONG m_earliestTime = CScheduleTask::NoDueTime;
    TickQueue m_tickQueue;
    LONGLONG m_earliestTick = CScheduleTask::NoTick;
    CSynCriticalSection m_lock;
    CSynWaitableTimer m_timer;
    CSynEvent m_wakeEvent;
    // The tasks the running pass took from the queues and has not run yet. Unschedule
    // removes a task here, so the pass never touches one that was deleted meanwhile.
    std::set<CScheduleTask*> m_collected;
    // Held by the worker for each target run, so that Unschedule can wait for it.
    CSynCriticalSection m_runLock;
    CScheduleTask* m_runningTask = nullptr;
};
