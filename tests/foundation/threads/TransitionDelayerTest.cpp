/*
 * Tests a delayer that reports a requested state only after that state's delay has run out. A
 * worker thread does this, unless the delay is within the synchronous limit, in which case the
 * requesting thread waits it out and reports before returning. A fake tick source drives the
 * worker's delays. CTestDelayer records every reported state and counts passes so tests can wait
 * for a whole one. CHookedDelayer adds a delay per state and hooks that block the synchronous
 * wait, a report or a whole pass, and it tracks how many reports overlap. CGate wraps the
 * manual-reset events the hooks wait on.
 */
#include "foundation/threads/TransitionDelayer.h"
#include "foundation/time/TickClock.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
class CTestDelayer : public CTransitionDelayer
{
public:
    // With the default limit, every request is left to the worker.
    explicit CTestDelayer(DWORD delay, LONG synchronousLimit = NeverSynchronous) : m_delay(delay)
    {
        SetSynchronousLimit(synchronousLimit);
    }
    // Stops the worker here, before this class's members are destroyed, since the worker's passes
    // call the overrides below.
    ~CTestDelayer() override { StopDelayer(); }

    std::vector<DWORD> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    // Returns once a whole pass has run after the call.
    void AwaitPass()
    {
        // Two passes for the same reason as in the scheduler tests. With no wake call, this relies
        // on the worker's own wait between passes.
        const int target = m_passes.load() + 2;
        ASSERT_TRUE(WaitUntil([&] { return m_passes.load() >= target; }));
    }

protected:
    DWORD GetDelay(DWORD) override { return m_delay; }
    void OnStateChanged(DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Records the state just reported, not the previous one passed in.
        m_reports.push_back(GetReportedState());
    }
    void DoWork() override
    {
        CTransitionDelayer::DoWork();
        ++m_passes;
    }

private:
    DWORD m_delay;
    std::mutex m_mutex;
    std::vector<DWORD> m_reports;
    std::atomic<int> m_passes{0};
};

// A delay per state, and hooks (set before the start) into the requester's delay
// question and synchronous wait, into the reports and into the worker's passes.
class CHookedDelayer : public CTestDelayer
{
public:
    CHookedDelayer(std::map<DWORD, DWORD> delays, LONG synchronousLimit)
        : CTestDelayer(0, synchronousLimit), m_delays(std::move(delays))
    {
    }

    int GetMostConcurrentReports() const { return m_mostConcurrent.load(); }

    std::function<void(DWORD)> onDelayAsked;
    std::function<void()> onSynchronousWait;
    std::function<void(DWORD)> onReport;
    // false: the pass does nothing.
    std::function<bool()> onPass;

protected:
    DWORD GetDelay(DWORD state) override
    {
        if (onDelayAsked)
            onDelayAsked(state);
        // A state missing from the map makes at() throw std::out_of_range.
        return m_delays.at(state);
    }
    void WaitOutDelay(DWORD delay) override
    {
        if (onSynchronousWait)
            onSynchronousWait();
        else
            CTestDelayer::WaitOutDelay(delay);
    }
    void OnStateChanged(DWORD previous) override
    {
        const int inside = ++m_inside;
        int most = m_mostConcurrent.load();
        // Raises the recorded maximum to the current count of reports in progress. A failed
        // compare_exchange_weak reloads most, so the loop ends once the maximum is at least
        // inside.
        while (inside > most && !m_mostConcurrent.compare_exchange_weak(most, inside))
        {
        }
        if (onReport)
            onReport(GetReportedState());
        CTestDelayer::OnStateChanged(previous);
        --m_inside;
    }
    void DoWork() override
    {
        // When the hook returns false the base pass is skipped, and so the pass is not counted
        // either.
        if (onPass && !onPass())
            return;
        CTestDelayer::DoWork();
    }

private:
    const std::map<DWORD, DWORD> m_delays;
    std::atomic<int> m_inside{0};
    std::atomic<int> m_mostConcurrent{0};
};

// A manual-reset event for the hooks.
class CGate
{
public:
    CGate() { EXPECT_TRUE(m_event.Create(TRUE, FALSE)); }
    ~CGate() { m_event.Close(); }
    void Open() { m_event.Set(); }
    // A zero wait only polls the event's state.
    bool IsOpen() { return m_event.Wait(0) == WAIT_OBJECT_0; }
    bool WaitOpen(DWORD milliseconds = 5000) { return m_event.Wait(milliseconds) == WAIT_OBJECT_0; }

private:
    CSynEvent m_event;
};

class TransitionDelayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process clock is restarted so it counts from this fake tick rather than from an
        // earlier source.
        m_clock.m_tick = 100000;
        CTickClock::GetProcessClock().Restart();
    }
    void TearDown() override { CTickClock::GetProcessClock().Restart(); }

    CFakeTimeSource m_clock;
    CScopedTimeSource m_scope{&m_clock};
};

// With a 2000 delay, state 1 is pending after the first pass. It is not reported at +1999 and is
// reported exactly once at +2000.
TEST_F(TransitionDelayerTest, ReportedOnceTheDelayHasRunOut)
{
    CTestDelayer delayer(2000);
    delayer.StartDelayer();
    delayer.RequestState(1);
    delayer.AwaitPass();
    EXPECT_EQ(delayer.GetPendingState(), 1u);
    m_clock.m_tick += 1999;
    delayer.AwaitPass();
    EXPECT_TRUE(delayer.Reports().empty());
    m_clock.m_tick += 1;
    delayer.AwaitPass();
    EXPECT_EQ(delayer.Reports(), std::vector<DWORD>{1});
    EXPECT_EQ(delayer.GetReportedState(), 1u);
}

// Returning to state 0 within the delay cancels state 1. Even 5000 ticks later nothing is
// reported, and the reported state stays 0.
TEST_F(TransitionDelayerTest, ABackAndForthWithinTheDelayReportsNothing)
{
    CTestDelayer delayer(2000);
    delayer.StartDelayer();
    delayer.RequestState(1);
    m_clock.m_tick += 1000;
    delayer.RequestState(0);
    delayer.AwaitPass();
    m_clock.m_tick += 5000;
    delayer.AwaitPass();
    EXPECT_TRUE(delayer.Reports().empty());
    EXPECT_EQ(delayer.GetReportedState(), 0u);
}

// A 50 ms delay is within the limit of 100, so RequestState sleeps in real time and reports before
// it returns. State 8 is handled the same way after 7's hand-over.
TEST_F(TransitionDelayerTest, ASynchronousTransitionIsReportedOnReturn)
{
    CTestDelayer delayer(50, 100);
    delayer.StartDelayer();
    const ULONGLONG start = GetTickCount64();
    delayer.RequestState(7);
    EXPECT_GE(GetTickCount64() - start + 16, 50u); // the real sleep, loosely
    EXPECT_EQ(delayer.GetReportedState(), 7u);
    EXPECT_EQ(delayer.Reports(), std::vector<DWORD>{7});
    delayer.RequestState(8); // a second request waits for the first hand-over
    EXPECT_EQ(delayer.Reports(), (std::vector<DWORD>{7, 8}));
}

// Requests are refused both before the delayer starts and after it stops.
TEST_F(TransitionDelayerTest, RequestsNeedARunningDelayer)
{
    CTestDelayer delayer(0);
    EXPECT_THROW(delayer.RequestState(1), CInvalidArgException);
    delayer.StartDelayer();
    delayer.RequestState(1);
    delayer.AwaitPass();
    EXPECT_EQ(delayer.Reports(), std::vector<DWORD>{1});
    delayer.StopDelayer();
    EXPECT_THROW(delayer.RequestState(2), CInvalidArgException);
}

// State 1's 50 ms is within the limit, so it is waited out on the requesting thread. State 2's
// 2000 is not, so it goes to the worker. Requesting 2 during 1's wait must leave the requester
// reporting nothing, and 2 comes only after its full delay.
TEST_F(TransitionDelayerTest, ASynchronousRequestReplacedDuringItsWaitReportsNothing)
{
    // State 1 is handled on the requesting thread, state 2 on the worker after 2 s.
    CHookedDelayer delayer({{1, 50}, {2, 2000}}, 100);
    CGate waiting;
    CGate release;
    delayer.onSynchronousWait = [&] {
        waiting.Open();
        release.WaitOpen();
    };
    delayer.StartDelayer();
    std::thread requester([&] { delayer.RequestState(1); });
    ASSERT_TRUE(waiting.WaitOpen());
    delayer.RequestState(2);
    release.Open();
    requester.join();
    EXPECT_TRUE(delayer.Reports().empty()) << "state 2 came without its delay";
    EXPECT_EQ(delayer.GetReportedState(), 0u);
    delayer.AwaitPass();
    m_clock.m_tick += 2000;
    delayer.AwaitPass();
    EXPECT_EQ(delayer.Reports(), std::vector<DWORD>{2});
}

// The worker is held inside its report of state 1. State 2 has delay 0, so it is reported on the
// requester, which must wait until the worker's report ends. At most one report is ever in
// progress, and the order stays 1, 2.
TEST_F(TransitionDelayerTest, ReportsOfTheWorkerAndARequesterNeverOverlap)
{
    CHookedDelayer delayer({{1, 2000}, {2, 0}}, 100);
    CGate reporting;
    CGate release;
    delayer.onReport = [&](DWORD state) {
        if (state != 1)
            return;
        reporting.Open();
        release.WaitOpen();
    };
    delayer.StartDelayer();
    delayer.RequestState(1);
    delayer.AwaitPass();
    m_clock.m_tick += 2000;
    ASSERT_TRUE(reporting.WaitOpen()); // the worker is inside its report of 1
    std::atomic<bool> returned{false};
    std::thread requester([&] {
        delayer.RequestState(2);
        returned = true;
    });
    Sleep(100); // room for an overlapping report
    EXPECT_FALSE(returned);
    release.Open();
    requester.join();
    EXPECT_EQ(delayer.GetMostConcurrentReports(), 1);
    EXPECT_EQ(delayer.Reports(), (std::vector<DWORD>{1, 2}));
    EXPECT_EQ(delayer.GetReportedState(), 2u);
}

// The worker parks before reading request 1, then asks to stop and ends without returning the
// hand-over. Request 2 reaches its delay question and then waits for that hand-over. When the
// worker ends, the waiter must be refused with an invalid-argument exception.
TEST_F(TransitionDelayerTest, ARequestWaitingForTheHandOverEndsWhenTheWorkerEnds)
{
    CHookedDelayer delayer({{1, 2000}, {2, 2000}}, CTransitionDelayer::NeverSynchronous);
    std::atomic<bool> park{true};
    CGate parked;
    CGate release;
    CGate asked;
    delayer.onPass = [&] {
        if (!park)
            return true;
        // Ends the thread without reading the request: the hand-over stays taken.
        parked.Open();
        release.WaitOpen();
        park = false;
        delayer.RequestStopWhileRunning();
        return false;
    };
    delayer.onDelayAsked = [&](DWORD state) {
        if (state == 2)
            asked.Open();
    };
    delayer.StartDelayer();
    ASSERT_TRUE(parked.WaitOpen());
    delayer.RequestState(1); // takes the hand-over; the worker never gives it back
    std::atomic<bool> refused{false};
    std::atomic<bool> done{false};
    std::thread requester([&] {
        try
        {
            delayer.RequestState(2);
        }
        catch (const CInvalidArgException&)
        {
            refused = true;
        }
        done = true;
    });
    ASSERT_TRUE(asked.WaitOpen());
    release.Open();
    const bool ended = WaitUntil([&] { return done.load(); });
    // Only if the waiter is stuck does a new worker free it, so the join cannot hang.
    if (!ended)
        delayer.StartDelayer(); // a new worker reads the request and lets the waiter go
    requester.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(refused);
}
} // namespace
