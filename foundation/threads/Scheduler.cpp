/*
 * Keeps tick entries and FILETIME entries in two multimaps under m_lock. Each worker pass waits on
 * the wake event or the timer, collects every due entry and runs the targets outside the lock.
 * RunCollected re-arms a repeating task before its run, so its next entry is queued while the
 * target runs. Unschedule clears the queue entry and the pass's collected set, then waits on the
 * run lock. A process-wide set of started schedulers lets OnSystemTimeChanged reach each one.
 */
#include "foundation/threads/Scheduler.h"

#include "foundation/mixins/Set.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/sync/SynProvider.h"
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/threads/SurvivingStep.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/FileTime.h"
#include "foundation/time/TickClock.h"
#include "platform/Exception.h"
#include "platform/InvalidArgException.h"

#include <algorithm>
#include <exception>
#include <string>

namespace
{
constexpr ULONGLONG FileTimeUnitsPerMillisecond = 10000;

// The started schedulers of the process, and the lock that lets them start, stop and
// follow a time change from different threads.
struct StartedSchedulers
{
    CSynCriticalSection lock;
    CSet<CScheduler*, CScheduler*> set{10};
};

StartedSchedulers& GetStartedSchedulers()
{
    // Never destroyed: a scheduler may stop while the statics go away.
    static StartedSchedulers* const schedulers = new StartedSchedulers();
    return *schedulers;
}

// The current UTC time as one 64-bit count of 100-ns units, which is the key of the time queue.
ULONGLONG CurrentTime()
{
    return FileTimeToUInt64(GetCurrentFileTime());
}

// Moves every entry due at now or before from the queue to due, marking it unqueued.
template <class Queue, class Due>
void TakeDue(Queue& queue, Due now, Due CScheduleTask::*dueField, Due none, std::vector<CScheduleTask*>& due)
{
    // The map is ordered by due point, so the loop stops at the first later entry; resetting the
    // due field lets Arm queue the task again.
    while (!queue.empty() && queue.begin()->first <= now)
    {
        CScheduleTask* task = queue.begin()->second;
        queue.erase(queue.begin());
        task->*dueField = none;
        due.push_back(task);
    }
}

} // namespace

CScheduler::CScheduler()
{
    // Every pass of DoWork needs both objects, so a failure raises here.
    EnsureArgument(m_timer.Create() && m_wakeEvent.CreateAutoReset());
}

CScheduler::~CScheduler()
{
    if (m_started)
    {
        CThreadErrorSink::GetInstance().Report(GetWorkerName().c_str(), "Scheduler destroyed while scheduling.");
        // A destructor must not raise, so an exception from StopScheduling is dropped after the
        // report.
        try
        {
            StopScheduling();
        }
        catch (...)
        {
        }
    }
    if (!m_tickQueue.empty() || !m_timeQueue.empty())
        CThreadErrorSink::GetInstance().Report(GetWorkerName().c_str(), "Scheduler destroyed with queued tasks.");
    if (!m_wakeEvent.Close() || !m_timer.Close())
        OutputDebugStringA("CScheduler: the event or the timer did not close\n");
}

void CScheduler::RequestStop()
{
    CBasicWorkerThread::RequestStop();
    m_wakeEvent.Set();
}

void CScheduler::StartScheduling()
{
    EnsureArgument(!m_started);
    // Set before Start and reset if Start fails, so a failed start leaves the scheduler as it was
    // before.
    m_started = true;
    if (!Start())
    {
        m_started = false;
        ThrowInvalidArgException();
    }
    {
        // Recomputes the cached earliest tick and time from queues that Schedule may have filled
        // before the start.
        CSynCriticalSectionLock lock(&m_lock);
        UpdateEarliestTime();
        UpdateEarliestTick();
    }
    // Registered only once the thread runs, so OnSystemTimeChanged reaches running schedulers.
    StartedSchedulers& schedulers = GetStartedSchedulers();
    CSynCriticalSectionLock lock(&schedulers.lock);
    schedulers.set.Add(this);
}

void CScheduler::StopScheduling()
{
    EnsureArgument(m_started && !IsSchedulerThread());
    m_started = false;
    {
        // Leaving the set before Stop keeps a time change during the stop away from this
        // scheduler; Remove must succeed because StartScheduling added it.
        StartedSchedulers& schedulers = GetStartedSchedulers();
        CSynCriticalSectionLock lock(&schedulers.lock);
        EnsureArgument(schedulers.set.Remove(this));
    }
    Stop();
}

CScheduleTask* CScheduler::NewTask()
{
    return new CScheduleTask();
}

void CScheduler::DeleteTask(CScheduleTask* task)
{
    // A queue never keeps a pointer to a deleted task.
    if (task != nullptr)
        Unschedule(task);
    delete task;
}

bool CScheduler::Schedule(CScheduleTask* task, CRunnable* target, DWORD delay, DWORD interval)
{
    return Schedule(task, target, CScheduleTaskParameters(delay, interval));
}

bool CScheduler::Schedule(CScheduleTask* task, CRunnable* target, const CScheduleTaskParameters& parameters)
{
    EnsureArgument(task != nullptr && target != nullptr);
    // Only a relative schedule may carry an interval.
    EnsureArgument(parameters.relative || parameters.interval == CScheduleTaskParameters::RunOnce);
    // Every interval point is "mod interval": 0 has none.
    EnsureArgument(!parameters.relative || parameters.interval != 0);
    EnsureArgument(!parameters.absolute || parameters.period != 0);
    CSynCriticalSectionLock lock(&m_lock);
    // A queued task keeps its schedule: new parameters would leave its entry behind.
    if (task->m_dueTick != CScheduleTask::NoTick || task->m_dueTime != CScheduleTask::NoDueTime)
        return false;
    static_cast<CScheduleTaskParameters&>(*task) = parameters;
    // Clearing the start tick makes Arm treat this as the first arming, due after the delay.
    if (task->relative)
        task->m_startTick = CScheduleTask::NoTick;
    task->m_target = target;
    return Arm(task);
}

bool CScheduler::Arm(CScheduleTask* task)
{
    EnsureArgument(task != nullptr);
    // Schedule and RunCollected call Arm with m_lock already held; other callers take it here.
    CSynCriticalSectionLock lock(&m_lock);
    if (task->relative && task->m_dueTick == CScheduleTask::NoTick)
    {
        const LONGLONG now = GetTickCount64Plus();
        if (task->m_startTick == CScheduleTask::NoTick)
        {
            // The first arming is due after the delay itself.
            task->m_startTick = now;
            QueueOnTick(task, now + static_cast<LONGLONG>(task->delay));
            return true;
        }
        // Example: start tick 10000, delay 1000, interval 500, now 11700: elapsed is 1700,
        // NextRelativeDue gives 2000, so the entry is due at 12000.
        const ULONGLONG elapsed = static_cast<ULONGLONG>(now - task->m_startTick);
        QueueOnTick(task, task->m_startTick + static_cast<LONGLONG>(task->NextRelativeDue(elapsed)));
        return true;
    }
    if (task->absolute && task->m_dueTime == CScheduleTask::NoDueTime)
    {
        QueueOnTime(task, FileTimeToUInt64(task->NextAbsoluteDue(GetCurrentFileTime())));
        return true;
    }
    return false;
}

bool CScheduler::Unschedule(CScheduleTask* task)
{
    EnsureArgument(task != nullptr);
    bool wasScheduled = false;
    bool running = false;
    {
        CSynCriticalSectionLock lock(&m_lock);
        // Clearing m_collected under the same lock makes a pass that took the task earlier skip
        // it.
        wasScheduled = RemoveFromQueue(task);
        if (m_collected.erase(task) != 0)
            wasScheduled = true;
        // RunCollected sets m_runningTask and enters the run lock together under m_lock, so true
        // here means the run lock is held.
        running = m_runningTask == task;
    }
    // The worker holds the run lock for the whole run it started under m_lock.
    if (running && !IsSchedulerThread())
    {
        // Entering returns only after the run ends; on the worker the run in flight is the
        // caller's own, so nothing is waited for.
        CSynCriticalSectionLock waitForRun(&m_runLock);
    }
    return wasScheduled;
}

int CScheduler::GetTaskCount()
{
    CSynCriticalSectionLock lock(&m_lock);
    return static_cast<int>(m_tickQueue.size() + m_timeQueue.size());
}

void CScheduler::RescheduleAbsolute()
{
    CSynCriticalSectionLock lock(&m_lock);
    const FILETIME now = GetCurrentFileTime();
    // Every key changes, so a new map is built and swapped in.
    TimeQueue rescheduled;
    for (const auto& [due, task] : m_timeQueue)
    {
        EnsureArgument(task->absolute);
        task->m_dueTime = FileTimeToUInt64(task->NextAbsoluteDue(now));
        rescheduled.emplace(task->m_dueTime, task);
    }
    m_timeQueue.swap(rescheduled);
    UpdateEarliestTime();
}

void CScheduler::Wake()
{
    EnsureArgument(m_wakeEvent.Set());
}

void CScheduler::OnSystemTimeChanged()
{
    StartedSchedulers& schedulers = GetStartedSchedulers();
    // Holding this lock keeps StopScheduling from removing a scheduler mid-loop; each
    // RescheduleAbsolute then takes that scheduler's own m_lock.
    CSynCriticalSectionLock lock(&schedulers.lock);
    for (POSITION position = schedulers.set.GetStartPosition(); position != nullptr;)
        schedulers.set.GetNext(position)->RescheduleAbsolute();
}

void CScheduler::OnNextAbsoluteDueChanged(ULONGLONG previousEarliest)
{
    (void)previousEarliest;
    // An empty time queue cancels the timer; otherwise the timer is set to the earliest due time,
    // and a failure goes to OnTimerError.
    const BOOL done = m_earliestTime == CScheduleTask::NoDueTime
                          ? m_timer.Cancel()
                          : m_timer.Set(static_cast<LONGLONG>(m_earliestTime));
    if (!done)
        OnTimerError();
}

void CScheduler::DoWork()
{
    CAbstractSynObject* wakers[] = {&m_wakeEvent, &m_timer};
    // The wait result is not used: after the event, the timer or the time-out alike, collection
    // compares due points with the clocks.
    CSynProvider::GetInstance().WaitForMultiple(2, wakers, FALSE, GetPassWait());
    for (CScheduleTask* task : CollectDueTasks())
        RunCollected(task);
}

void CScheduler::QueueOnTick(CScheduleTask* task, LONGLONG due)
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(task->m_dueTick == CScheduleTask::NoTick);
    task->m_dueTick = due;
    m_tickQueue.emplace(due, task);
    // Example: a worker waiting until tick 5000 is woken for a new entry due at 4000 so it
    // recomputes its wait; a later entry needs no wake.
    if (due < m_earliestTick)
    {
        m_earliestTick = due;
        EnsureArgument(m_wakeEvent.Set());
    }
}

void CScheduler::QueueOnTime(CScheduleTask* task, ULONGLONG due)
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(task->m_dueTime == CScheduleTask::NoDueTime);
    task->m_dueTime = due;
    m_timeQueue.emplace(due, task);
    UpdateEarliestTime();
}

bool CScheduler::RemoveFromQueue(CScheduleTask* task)
{
    CSynCriticalSectionLock lock(&m_lock);
    // The due field is the key, so equal_range narrows the search to entries at that point and
    // find_if picks this task among those due together.
    const auto removeFrom = [task](auto& queue, auto& due, auto none) {
        if (due == none)
            return false;
        const auto [first, last] = queue.equal_range(due);
        const auto entry = std::find_if(first, last, [task](const auto& item) { return item.second == task; });
        if (entry == last)
            return false;
        queue.erase(entry);
        due = none;
        return true;
    };
    const bool fromTime = removeFrom(m_timeQueue, task->m_dueTime, CScheduleTask::NoDueTime);
    if (fromTime)
        UpdateEarliestTime();
    const bool fromTick = removeFrom(m_tickQueue, task->m_dueTick, CScheduleTask::NoTick);
    if (fromTick)
        UpdateEarliestTick();
    return fromTime || fromTick;
}

void CScheduler::UpdateEarliestTick()
{
    // Tick points have no timer; GetPassWait shortens the wait to the earliest one instead.
    m_earliestTick = m_tickQueue.empty() ? CScheduleTask::NoTick : m_tickQueue.begin()->first;
}

void CScheduler::UpdateEarliestTime()
{
    const ULONGLONG earliest = m_timeQueue.empty() ? CScheduleTask::NoDueTime : m_timeQueue.begin()->first;
    if (earliest == m_earliestTime)
        return;
    const ULONGLONG previous = m_earliestTime;
    m_earliestTime = earliest;
    OnNextAbsoluteDueChanged(previous);
}

DWORD CScheduler::GetPassWait()
{
    CSynCriticalSectionLock lock(&m_lock);
    LONGLONG wait = DefaultWaitTimeout;
    if (m_earliestTick != CScheduleTask::NoTick)
        wait = std::min(wait, std::max<LONGLONG>(0, m_earliestTick - GetTickCount64Plus()));
    // The timer wakes the pass for absolute tasks; the wait also covers a wake that
    // comes a little before the system time reaches the due time.
    if (m_earliestTime != CScheduleTask::NoDueTime)
    {
        const ULONGLONG now = CurrentTime();
        const ULONGLONG left = m_earliestTime > now ? m_earliestTime - now : 0;
        // Rounds up: 15001 units left gives 2 ms and 5000 gives 1 ms, so truncation never ends the
        // wait before the due time.
        wait = std::min<LONGLONG>(wait, static_cast<LONGLONG>((left + FileTimeUnitsPerMillisecond - 1)
                                                               / FileTimeUnitsPerMillisecond));
    }
    return static_cast<DWORD>(wait);
}

std::vector<CScheduleTask*> CScheduler::CollectDueTasks()
{
    CSynCriticalSectionLock lock(&m_lock);
    const std::size_t before = m_tickQueue.size() + m_timeQueue.size();
    std::vector<CScheduleTask*> due;
    TakeDue(m_tickQueue, GetTickCount64Plus(), &CScheduleTask::m_dueTick, CScheduleTask::NoTick, due);
    UpdateEarliestTick();
    TakeDue(m_timeQueue, CurrentTime(), &CScheduleTask::m_dueTime, CScheduleTask::NoDueTime, due);
    UpdateEarliestTime();
    EnsureArgument(before == due.size() + m_tickQueue.size() + m_timeQueue.size());
    // A pass that ended early leaves nothing behind for this one.
    m_collected.clear();
    m_collected.insert(due.begin(), due.end());
    return due;
}

void CScheduler::RunCollected(CScheduleTask* task)
{
    {
        CSynCriticalSectionLock lock(&m_lock);
        // Unscheduled (and maybe deleted) since it was collected: not touched at all.
        if (m_collected.erase(task) == 0)
            return;
        // Re-armed before the run, so the next due point is the first one after now, and an
        // Unschedule during the run removes that new entry.
        if (task->IsRepeating())
            Arm(task);
        EnsureArgument(task->m_target != nullptr);
        m_runningTask = task;
        // Entered while m_lock is still held, so Unschedule never sees m_runningTask set without
        // the run lock held.
        m_runLock.Enter();
    }
    RunTarget(task);
    CSynCriticalSectionLock lock(&m_lock);
    m_runningTask = nullptr;
    m_runLock.Leave();
}

void CScheduler::RunTarget(CScheduleTask* task)
{
    // The scheduler survives a failing target; the failure is reported, never silent.
    RunSurvivingStep(GetWorkerName().c_str(), [task] { task->m_target->Run(); });
}

bool CScheduler::IsSchedulerThread() const
{
    return GetThreadId() == GetCurrentThreadId();
}
