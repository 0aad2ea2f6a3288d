/*
 * Tests the scheduler's tasks in two layers: the pure due-time arithmetic of
 * CScheduleTaskParameters, and a running scheduler driven by a fake time source whose tick and
 * system time the test thread controls. The fixture installs that source, restarts the process
 * tick clock and starts scheduling. AdvanceTo moves the fake tick and then waits for a whole
 * worker pass, so each expectation sees the state after the scheduler has looked at the new time.
 * TearDown stops scheduling before it unschedules and deletes the fixture's tasks. Further tests
 * use a task that poisons its memory on delete, the real clock with a long pass wait, and
 * destruction with a task still queued.
 */
#include "foundation/threads/Scheduler.h"
#include "foundation/time/FileTime.h"
#include "foundation/time/TickClock.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// FILETIME counts 100-nanosecond units, so one millisecond is 10,000 of them.
constexpr ULONGLONG UnitsPerMillisecond = 10000;
constexpr ULONGLONG UnitsPerHour = 3600ull * 1000 * UnitsPerMillisecond;

// 2100-01-01 00:00 UTC: far enough ahead that the system's timer never fires for it.
constexpr ULONGLONG Midnight2100 = 157469184000000000ull;
constexpr ULONGLONG UnitsPerMinute = 60ull * 1000 * UnitsPerMillisecond;

// A time on 2100-01-01.
FILETIME At(ULONGLONG hour, ULONGLONG minute = 0)
{
    // For example, At(10, 30) is the midnight value plus 10 hours and 30 minutes, the fixture's
    // starting system time.
    return UInt64ToFileTime(Midnight2100 + hour * UnitsPerHour + minute * UnitsPerMinute);
}

// Each row expects the first point of the grid origin + k * period that lies strictly after now.
// For example, with origin 100 and period 100, now 300 sits on the grid and so gives 400. With
// origin 250, the grid also runs back before the origin (…, 50, 150, 250), so now 100 and now 50
// both give 150.
TEST(ScheduleTaskParametersTest, NextAbsoluteDueRows)
{
    struct Case
    {
        ULONGLONG now;
        ULONGLONG origin;
        ULONGLONG period;
        ULONGLONG expected;
    } cases[] = {
        {300, 100, 100, 400}, // on the grid: the next point
        {340, 100, 100, 400}, // between points
        {100, 250, 100, 150}, // origin after now: still on its grid
        {50, 250, 100, 150},  // origin after now, now on the grid
        {0, 0, 7, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.now);
        const CScheduleTaskParameters parameters =
            CScheduleTaskParameters::Absolute(UInt64ToFileTime(c.origin), c.period);
        EXPECT_EQ(FileTimeToUInt64(parameters.NextAbsoluteDue(UInt64ToFileTime(c.now))), c.expected);
    }
    // Parameters built from a delay and an interval are relative, and asking them for an absolute
    // due time is refused.
    EXPECT_THROW(CScheduleTaskParameters(0, 100).NextAbsoluteDue(UInt64ToFileTime(0)), CInvalidArgException);
}

// The relative grid starts at the delay and steps by the interval, and the due value is the first
// point strictly after the elapsed time. For delay 0 and interval 200, elapsed 650 passes 600 and
// gives 800. For delay 100, elapsed 100 is on the point itself and so gives 300. A run-once task
// always answers its delay, even when elapsed is far past it.
TEST(ScheduleTaskParametersTest, NextRelativeDueRows)
{
    struct Case
    {
        DWORD delay;
        DWORD interval;
        ULONGLONG elapsed;
        ULONGLONG expected;
    } cases[] = {
        {0, 200, 0, 200}, {0, 200, 650, 800}, {100, 200, 50, 100},  {100, 200, 100, 300},
        {100, 200, 299, 300}, {1000, CScheduleTaskParameters::RunOnce, 5000, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(CScheduleTaskParameters(c.delay, c.interval).NextRelativeDue(c.elapsed), c.expected);
    }
}

// Assigning delay 0 to a fresh object reports nothing, while delay 7 reports exactly one change.
// The using declaration is needed because the struct's own implicit copy assignment would
// otherwise hide the base operator= that calls the hook.
TEST(ScheduleTaskParametersTest, AssignmentReportsAChangedDelay)
{
    struct CWatched : CScheduleTaskParameters
    {
        using CScheduleTaskParameters::operator=;
        int changes = 0;
        void OnDelayChanged(DWORD) override { ++changes; }
    } watched;
    watched = CScheduleTaskParameters(0, 5);
    EXPECT_EQ(watched.changes, 0);
    watched = CScheduleTaskParameters(7, 5);
    EXPECT_EQ(watched.changes, 1);
    EXPECT_TRUE(watched.relative);
    EXPECT_EQ(watched.interval, 5u);
}

// A fake clock whose system time may be changed while the scheduler reads it.
class CLockedFakeTimeSource : public CFakeTimeSource
{
public:
    // Locked because the scheduler's worker reads the system time while the test thread sets it.
    FILETIME ReadSystemTime() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_systemTime;
    }
    void SetSystemTime(const FILETIME& time)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_systemTime = time;
    }

private:
    std::mutex m_mutex;
};

// Counts atomically because the scheduler's thread runs it while the test thread reads runs. The
// count goes up before the action, so a throwing action is still counted.
class CCountingTarget : public CRunnable
{
public:
    explicit CCountingTarget(std::function<void()> action = {}) : m_action(std::move(action)) {}
    void Run() override
    {
        ++runs;
        if (m_action)
            m_action();
    }
    std::atomic<int> runs{0};

private:
    std::function<void()> m_action;
};

class CTestScheduler : public CScheduler
{
public:
    // Stops a scheduler still running when the object goes away, so the base is never destroyed
    // mid-schedule.
    ~CTestScheduler() override
    {
        if (IsScheduling())
            StopScheduling();
    }

    // Returns once a whole pass has run after the call.
    void AwaitPass()
    {
        // Two more passes are needed, because a pass already under way at the call may have read
        // the old state. Waking on each poll cuts short the scheduler's wait between passes.
        const int target = m_passes.load() + 2;
        ASSERT_TRUE(WaitUntil([&] {
            Wake();
            return m_passes.load() >= target;
        }));
    }

protected:
    void DoWork() override
    {
        // The count goes up only after the base pass has finished, so a counted pass has done all
        // its work.
        CScheduler::DoWork();
        ++m_passes;
    }

private:
    std::atomic<int> m_passes{0};
};

// A task whose memory is filled with a pattern when it is deleted and kept until
// FreeGraveyard, so a scheduler that still uses a deleted task fails at once instead of
// reading stale fields that happen to look right.
class CPoisonedTask : public CScheduleTask
{
public:
    // Fills the freed object with a fixed byte pattern and parks the memory instead of returning
    // it, so a later use reads garbage rather than a reused block.
    static void operator delete(void* memory, std::size_t size)
    {
        std::memset(memory, 0x01, size);
        Graveyard().push_back(memory);
    }
    static void FreeGraveyard()
    {
        // Only here is the memory handed back, once nothing can touch the deleted tasks any more.
        for (void* memory : Graveyard())
            ::operator delete(memory);
        Graveyard().clear();
    }

private:
    static std::vector<void*>& Graveyard()
    {
        static std::vector<void*> graveyard;
        return graveyard;
    }
};

class SchedulerTest : public testing::Test
{
protected:
    static constexpr DWORD StartTick = 50000;

    void SetUp() override
    {
        // Tick and system time are set before the clock restarts and scheduling starts, so the
        // worker's first pass already sees the fake values.
        m_clock.m_tick = StartTick;
        m_clock.SetSystemTime(At(10, 30));
        CTickClock::GetProcessClock().Restart();
        m_scheduler.StartScheduling();
    }
    void TearDown() override
    {
        m_scheduler.StopScheduling();
        // Scheduling stops first, so no pass can run a task while it is being unscheduled and
        // deleted.
        for (CScheduleTask* task : m_tasks)
        {
            m_scheduler.Unschedule(task);
            m_scheduler.DeleteTask(task);
        }
        CTickClock::GetProcessClock().Restart();
    }

    CScheduleTask* NewTask()
    {
        m_tasks.push_back(m_scheduler.NewTask());
        return m_tasks.back();
    }

    void AdvanceTo(DWORD offset)
    {
        // Offsets are counted from StartTick; AdvanceTo(1000) sets the fake tick to 51000.
        m_clock.m_tick = StartTick + offset;
        m_scheduler.AwaitPass();
    }

    CLockedFakeTimeSource m_clock;
    CScopedTimeSource m_scope{&m_clock};
    CTestScheduler m_scheduler;
    std::vector<CScheduleTask*> m_tasks;
};

// A run-once task with delay 1000 is not run at offset 999, runs at 1000 and then leaves the
// queue. Later passes, such as one at 5000, never run it again.
TEST_F(SchedulerTest, ARunOnceTaskRunsOnceAtItsDelay)
{
    CCountingTarget target;
    CScheduleTask* task = NewTask();
    ASSERT_TRUE(m_scheduler.Schedule(task, &target, 1000, CScheduleTaskParameters::RunOnce));
    EXPECT_EQ(m_scheduler.GetTaskCount(), 1);
    AdvanceTo(999);
    EXPECT_EQ(target.runs, 0);
    AdvanceTo(1000);
    EXPECT_EQ(target.runs, 1);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
    AdvanceTo(5000);
    EXPECT_EQ(target.runs, 1);
}

// Delay 0 and interval 200 run the task at its start and re-arm it at start + 200. A second pass
// at offset 0 finds nothing due. At 650 it runs again and moves to the next grid point, 800, as in
// the relative rows above. Scheduling a task that is still queued returns false and leaves it
// relative.
TEST_F(SchedulerTest, ARepeatingTaskKeepsTheGridOfItsFirstArming)
{
    CCountingTarget target;
    CScheduleTask* task = NewTask();
    ASSERT_TRUE(m_scheduler.Schedule(task, &target, 0, 200));
    AdvanceTo(0);
    EXPECT_EQ(target.runs, 1);
    EXPECT_EQ(task->GetDueTick(), task->GetStartTick() + 200);
    AdvanceTo(0);
    EXPECT_EQ(target.runs, 1); // re-armed at its delay it is not due again at once
    AdvanceTo(650);
    EXPECT_EQ(target.runs, 2);
    EXPECT_EQ(task->GetDueTick() - task->GetStartTick(), 800);
    // A queued task keeps its schedule.
    EXPECT_FALSE(m_scheduler.Schedule(task, &target, CScheduleTaskParameters::Absolute(At(0), UnitsPerHour)));
    EXPECT_FALSE(task->absolute);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 1);
}

// Each call is refused for one reason: a zero interval, a null target, a null task, parameters
// carrying neither the relative nor the absolute flag, or an absolute grid with a zero period. No
// refusal adds a task.
TEST_F(SchedulerTest, RefusedSchedules)
{
    CCountingTarget target;
    CScheduleTask* task = NewTask();
    EXPECT_THROW(m_scheduler.Schedule(task, &target, 0, 0), CInvalidArgException);
    EXPECT_THROW(m_scheduler.Schedule(task, nullptr, 0, 10), CInvalidArgException);
    EXPECT_THROW(m_scheduler.Schedule(nullptr, &target, 0, 10), CInvalidArgException);
    CScheduleTaskParameters noFlag;
    noFlag.interval = 10;
    EXPECT_THROW(m_scheduler.Schedule(task, &target, noFlag), CInvalidArgException);
    EXPECT_THROW(m_scheduler.Schedule(task, &target, CScheduleTaskParameters::Absolute(FILETIME{}, 0)),
                 CInvalidArgException);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
}

// With the system time at 10:30, an hourly grid from midnight is due at 11:00. Setting the clock
// back to 8:30 and announcing the change moves it to 9:00. Reaching 9:00 runs it once and moves it
// on to 10:00.
TEST_F(SchedulerTest, AnHourlyTaskFollowsTheSystemClock)
{
    CCountingTarget target;
    CScheduleTask* task = NewTask();
    ASSERT_TRUE(m_scheduler.Schedule(task, &target,
                                     CScheduleTaskParameters::Absolute(At(0), UnitsPerHour)));
    EXPECT_EQ(task->GetDueTime(), FileTimeToUInt64(At(11)));

    m_clock.SetSystemTime(At(8, 30)); // set back two hours
    CScheduler::OnSystemTimeChanged();
    EXPECT_EQ(task->GetDueTime(), FileTimeToUInt64(At(9)));

    m_clock.SetSystemTime(At(9));
    m_scheduler.AwaitPass();
    EXPECT_EQ(target.runs, 1);
    EXPECT_EQ(task->GetDueTime(), FileTimeToUInt64(At(10)));
}

// Both tasks are due at offsets 10 and 110. The raising target throws on each of its two runs, and
// each throw becomes a survived report rather than a thread-ending one. The quiet task still runs
// both times, and the scheduler stays active.
TEST_F(SchedulerTest, ARaisingTargetIsReportedAsSurvivedAndTheOthersStillRun)
{
    CRecordingErrorSink sink;
    CCountingTarget raising([] { throw std::runtime_error("meter gone"); });
    CCountingTarget quiet;
    ASSERT_TRUE(m_scheduler.Schedule(NewTask(), &raising, 10, 100));
    ASSERT_TRUE(m_scheduler.Schedule(NewTask(), &quiet, 10, 100));
    AdvanceTo(10);
    AdvanceTo(110);
    EXPECT_EQ(raising.runs, 2);
    EXPECT_EQ(quiet.runs, 2);
    const auto reports = sink.GetSurvivedReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].second.find("meter gone"), std::string::npos);
    EXPECT_TRUE(m_scheduler.IsActive());
}

// The target signals entry and then blocks until release, so Unschedule on the other thread must
// wait for the run to end. The 100 ms sleep gives it room to return early if it did not wait.
// After the release, no further run happens even at offset 1000.
TEST_F(SchedulerTest, UnscheduleWaitsForARunInFlight)
{
    CSynEvent entered;
    CSynEvent release;
    ASSERT_TRUE(entered.Create(TRUE, FALSE) && release.Create(TRUE, FALSE));
    CCountingTarget target([&] {
        entered.Set();
        release.WaitForever();
    });
    CScheduleTask* task = NewTask();
    ASSERT_TRUE(m_scheduler.Schedule(task, &target, 0, 100));
    ASSERT_EQ(entered.WaitFor(5000), static_cast<DWORD>(WAIT_OBJECT_0));

    std::atomic<bool> returned{false};
    bool result = false;
    std::thread unscheduler([&] {
        result = m_scheduler.Unschedule(task);
        returned = true;
    });
    Sleep(100);
    EXPECT_FALSE(returned);
    release.Set();
    unscheduler.join();
    EXPECT_TRUE(result); // it had been armed again before the run
    EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
    AdvanceTo(1000);
    EXPECT_EQ(target.runs, 1);
    entered.Close();
    release.Close();
}

// The target unschedules its own task from inside its run. This must not deadlock and must
// succeed, and the task then never runs again.
TEST_F(SchedulerTest, ATargetMayUnscheduleItself)
{
    CScheduleTask* task = NewTask();
    bool unscheduled = false;
    CCountingTarget target([&] { unscheduled = m_scheduler.Unschedule(task); });
    ASSERT_TRUE(m_scheduler.Schedule(task, &target, 0, 100));
    AdvanceTo(0);
    AdvanceTo(500);
    EXPECT_EQ(target.runs, 1);
    EXPECT_TRUE(unscheduled);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
}

// The two poisoned tasks are created directly, not through NewTask, so TearDown does not handle
// them. Whichever target runs first deletes the other task during the same pass. The scheduler
// must then skip it, because touching the poisoned memory would fail.
TEST_F(SchedulerTest, ATaskDeletedByAnEarlierTargetOfThePassNeverRuns)
{
    // Both are due in one pass; whichever runs first deletes the other.
    CScheduleTask* tasks[2] = {new CPoisonedTask(), new CPoisonedTask()};
    bool deleted = false;
    auto deleteOther = [&](int self) {
        if (deleted)
            return;
        deleted = true;
        m_scheduler.DeleteTask(tasks[1 - self]);
        tasks[1 - self] = nullptr;
    };
    CCountingTarget first([&] { deleteOther(0); });
    CCountingTarget second([&] { deleteOther(1); });
    ASSERT_TRUE(m_scheduler.Schedule(tasks[0], &first, 10, 100));
    ASSERT_TRUE(m_scheduler.Schedule(tasks[1], &second, 10, 100));
    AdvanceTo(10);
    EXPECT_EQ(first.runs + second.runs, 1);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 1); // the survivor, armed again
    for (CScheduleTask* task : tasks)
        m_scheduler.DeleteTask(task);
    EXPECT_EQ(m_scheduler.GetTaskCount(), 0);
    AdvanceTo(500);
    EXPECT_EQ(first.runs + second.runs, 1);
    // Frees the parked memory only after both tasks have left the scheduler and a later pass has
    // run.
    CPoisonedTask::FreeGraveyard();
}

// Calling StopScheduling from inside a target throws an invalid-argument exception and changes
// nothing. The scheduler keeps scheduling, stays active and still receives system-time changes, as
// the hourly task below shows by moving from 11:00 to 9:00.
TEST_F(SchedulerTest, StopSchedulingFromATargetIsRefusedWithoutAChange)
{
    bool refused = false;
    CCountingTarget target([&] {
        try
        {
            m_scheduler.StopScheduling();
        }
        catch (const CInvalidArgException&)
        {
            refused = true;
        }
    });
    ASSERT_TRUE(m_scheduler.Schedule(NewTask(), &target, 0, CScheduleTaskParameters::RunOnce));
    AdvanceTo(0);
    ASSERT_EQ(target.runs, 1);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(m_scheduler.IsScheduling());
    EXPECT_TRUE(m_scheduler.IsActive());
    // Still among the started schedulers: a change of the system time reaches it.
    CCountingTarget hourly;
    CScheduleTask* task = NewTask();
    ASSERT_TRUE(m_scheduler.Schedule(task, &hourly, CScheduleTaskParameters::Absolute(At(0), UnitsPerHour)));
    m_clock.SetSystemTime(At(8, 30));
    CScheduler::OnSystemTimeChanged();
    EXPECT_EQ(task->GetDueTime(), FileTimeToUInt64(At(9)));
    // The owner's stop (in TearDown) still works.
}

// Waits a minute between passes unless the wake event or the timer ends the wait, so
// only the timer can run an absolute task in time.
class CLongWaitScheduler : public CTestScheduler
{
protected:
    // A minute is far longer than the test waits, so a pass only comes early when the wake event
    // or the timer ends the wait.
    DWORD GetPassWait() override { return 60000; }
};

// Runs with the real clock and a 200 ms absolute grid. At least four runs must come within the
// default deadline of WaitUntil. The bound below allows two runs beyond elapsed / 200: after 800
// ms, at most 6 runs.
TEST(SchedulerRealClockTest, AnAbsoluteTaskIsWokenByTheTimer)
{
    CLongWaitScheduler scheduler;
    CCountingTarget target;
    CScheduleTask* task = scheduler.NewTask();
    scheduler.StartScheduling();
    ASSERT_TRUE(scheduler.Schedule(task, &target, CScheduleTaskParameters::Absolute(FILETIME{}, 200 * UnitsPerMillisecond)));
    // Woken by the timer every 200 ms: a few runs come (late ones on a loaded machine), and
    // never more than the time allows.
    const ULONGLONG start = GetTickCount64();
    const bool woken = WaitUntil([&] { return target.runs >= 4; });
    const ULONGLONG elapsed = GetTickCount64() - start;
    const int runs = target.runs;
    scheduler.Unschedule(task);
    scheduler.StopScheduling();
    scheduler.DeleteTask(task);
    EXPECT_TRUE(woken);
    EXPECT_LE(runs, static_cast<int>(elapsed / 200) + 2);
}

// Destroying a scheduler that is still scheduling and still holds a queued task must not throw.
// Instead it files two thread-ending reports, the first about scheduling and the second about
// queued tasks. The task outlives the scheduler, so the test deletes it itself.
TEST(SchedulerLifetimeTest, DestroyingWithAQueuedTaskReports)
{
    CRecordingErrorSink sink;
    CCountingTarget target;
    CScheduleTask* task = nullptr;
    EXPECT_NO_THROW({
        CScheduler scheduler;
        task = scheduler.NewTask();
        scheduler.StartScheduling();
        ASSERT_TRUE(scheduler.Schedule(task, &target, 60000, CScheduleTaskParameters::RunOnce));
    });
    const auto reports = sink.GetReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].second.find("while scheduling"), std::string::npos);
    EXPECT_NE(reports[1].second.find("queued tasks"), std::string::npos);
    delete task;
}
} // namespace
