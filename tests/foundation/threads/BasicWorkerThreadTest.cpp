/*
 * Exercises the worker thread base class through CTestWorker, whose hooks count thread starts,
 * thread ends and units of work and can run injected code on the worker thread. The tests drive
 * start, pause, continue, stop and restart, failures reported to CRecordingErrorSink, calls made
 * from the worker's own thread, a failing thread creation and stopping by group.
 * CCountingHandleOperations replaces the handle operations in use while it lives; together with
 * CCountedWorker it counts every thread handle and wait duplicate to show each is closed.
 * CLateStopWorker delays a stop request until after the body has ended by itself.
 */
#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/sync/HandleOperations.h"
#include "foundation/threads/WorkerThread.h"
#include "foundation/threads/WorkerThreadGroup.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <functional>

namespace
{
class CTestWorker : public CWorkerThread
{
public:
    // Stops before the counters and hooks below are destroyed, since the worker thread may still
    // use them until then.
    ~CTestWorker() override { Stop(); }

    // Atomic because the worker thread writes these while the test thread reads them.
    std::atomic<int> m_starts{0};
    std::atomic<int> m_ends{0};
    std::atomic<int> m_cycles{0};
    // Runs on the worker thread after the start is counted; a throw from it makes a failed start.
    std::function<void()> m_onStart;
    // Replaces the default one-millisecond sleep of each unit of work.
    std::function<void()> m_work;

protected:
    void OnThreadStart() override
    {
        // The start is counted only after the base hook has returned.
        CWorkerThread::OnThreadStart();
        ++m_starts;
        if (m_onStart)
            m_onStart();
    }

    void OnThreadEnd() override
    {
        ++m_ends;
        CWorkerThread::OnThreadEnd();
    }

    void DoWork() override
    {
        ++m_cycles;
        if (m_work)
            m_work();
        else
            Sleep(1);
    }
};

// Counts the handles the workers hold: creations, duplicates and closes.
class CCountingHandleOperations : public CHandleOperations
{
public:
    // Installs itself as the handle operations in use and keeps the one it replaced for the
    // destructor to restore. Instances must therefore be destroyed in reverse order of creation.
    CCountingHandleOperations() : m_previous(SetInstance(this)) {}
    ~CCountingHandleOperations() override { SetInstance(m_previous); }

    HANDLE DuplicateForWait(HANDLE source) override
    {
        const HANDLE duplicate = CHandleOperations::DuplicateForWait(source);
        // Only a real duplicate adds to the count and only a successful close subtracts, so m_open
        // is the net number of open handles.
        if (duplicate != nullptr)
            ++m_open;
        return duplicate;
    }

    BOOL Close(HANDLE handle) override
    {
        const BOOL closed = CHandleOperations::Close(handle);
        if (closed)
            --m_open;
        return closed;
    }

    // Shared with CCountedWorker, which adds thread handles to it; zero after all workers end
    // means none is left open.
    std::atomic<int> m_open{0};

private:
    CHandleOperations* m_previous;
};

class CCountedWorker : public CTestWorker
{
public:
    explicit CCountedWorker(CCountingHandleOperations& counter) : m_counter(counter) {}

protected:
    HANDLE CreateThread(DWORD* threadId) override
    {
        // Counts each created thread handle into the same total as the duplicates, which Close
        // then lowers.
        const HANDLE handle = CTestWorker::CreateThread(threadId);
        if (handle != nullptr)
            ++m_counter.m_open;
        return handle;
    }

private:
    CCountingHandleOperations& m_counter;
};

class CUncreatableWorker : public CTestWorker
{
protected:
    HANDLE CreateThread(DWORD* threadId) override
    {
        *threadId = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
};

// Holds the stop request of a Stop from the given thread until the body has ended by
// itself: a request that late must not clear the run flag of the next start.
class CLateStopWorker : public CTestWorker
{
public:
    void RequestStop() override
    {
        // Only a Stop from the thread recorded in m_stopper is held back; every other caller
        // passes straight through.
        if (GetCurrentThreadId() == m_stopper.load())
        {
            // Releases the body, which waits for this flag before it throws and ends by itself.
            m_stopRequested = true;
            WaitUntil([&] { return m_ends > 0; });
            // The body's end; it cannot finish while the stop holds the thread lock.
            WaitUntil([&] { return GetThreadId() == 0; }, 500);
        }
        // Only now is the stop requested, after the body's own end.
        CTestWorker::RequestStop();
    }

    std::atomic<DWORD> m_stopper{0};
    std::atomic<bool> m_stopRequested{false};
};

// The state of a worker with no thread: not active, not paused, run flag set again, and no handle
// or id.
void ExpectIdle(CBasicWorkerThread& worker)
{
    EXPECT_FALSE(worker.IsActive());
    EXPECT_FALSE(worker.IsPaused());
    EXPECT_TRUE(worker.ShouldRun());
    EXPECT_EQ(worker.GetHandle(), nullptr);
    EXPECT_EQ(worker.GetThreadId(), 0u);
}
}

TEST(BasicWorkerThread, StartPauseContinueStopAndRestart)
{
    CTestWorker worker;
    ExpectIdle(worker);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsActive());
    EXPECT_NE(worker.GetHandle(), nullptr);
    EXPECT_NE(worker.GetThreadId(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return worker.m_cycles > 0; }));

    EXPECT_TRUE(worker.Start()) << "a second start changes nothing";
    EXPECT_EQ(worker.m_starts, 1);

    worker.Pause();
    EXPECT_TRUE(worker.IsPaused());
    // The unit of work in progress ends (on a loaded machine that can take a while), and
    // after that the count stays.
    int pausedAt = worker.m_cycles;
    // Samples the count until it holds still for 50 ms, which marks the end of the unit in
    // progress.
    ASSERT_TRUE(WaitUntil([&] {
        pausedAt = worker.m_cycles;
        Sleep(50);
        return worker.m_cycles == pausedAt;
    }));
    Sleep(50);
    EXPECT_EQ(worker.m_cycles, pausedAt);

    worker.Continue();
    EXPECT_FALSE(worker.IsPaused());
    EXPECT_TRUE(WaitUntil([&] { return worker.m_cycles > pausedAt; }, 2 * DefaultWaitTimeout + 1000));

    worker.Stop();
    // Stop returns only after the thread has ended, so the end hook has already run.
    EXPECT_EQ(worker.m_ends, 1);
    ExpectIdle(worker);
    // With no thread left, the wait succeeds even with a zero timeout.
    EXPECT_TRUE(worker.WaitForThread(0));

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.m_starts == 2; }));
    worker.Stop();
    EXPECT_EQ(worker.m_ends, 2);
}

TEST(BasicWorkerThread, PausedWorkerStopsWithinTheGeneralWaitAndRestartsUnpaused)
{
    CTestWorker worker;
    // Pausing before Start means the thread is paused from its first moment, so no unit of work
    // runs.
    worker.Pause();
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.m_starts == 1; }));
    const ULONGLONG before = GetTickCount64();
    worker.Stop();
    // The stop must not wait out the pause; it has to end within the general wait plus one second.
    EXPECT_LT(GetTickCount64() - before, static_cast<ULONGLONG>(DefaultWaitTimeout) + 1000);
    EXPECT_EQ(worker.m_cycles, 0);
    // Stop has cleared the pause, so the next start runs units of work.
    ExpectIdle(worker);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(WaitUntil([&] { return worker.m_cycles > 0; }));
}

TEST(BasicWorkerThread, RequestStopBeforeStartRunsNoUnitOfWork)
{
    CTestWorker worker;
    worker.RequestStop();
    EXPECT_FALSE(worker.ShouldRun());
    // Start still creates the thread and both hooks run, but no unit of work does. Afterwards
    // ExpectIdle shows the run flag set again.
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(worker.m_starts, 1);
    EXPECT_EQ(worker.m_ends, 1);
    EXPECT_EQ(worker.m_cycles, 0);
    ExpectIdle(worker);
    worker.Stop(); // returns at once
}

TEST(BasicWorkerThread, StopOfANeverStartedWorkerReturnsAtOnce)
{
    CTestWorker worker;
    worker.Stop();
    EXPECT_TRUE(worker.WaitForThread(0));
    // With no thread, the message-pumping wait returns 1 and the pumping stop returns 0.
    EXPECT_EQ(worker.MsgWaitForThread(0), 1);
    EXPECT_EQ(worker.StopPumpingMessages(), 0);
    ExpectIdle(worker);
}

TEST(BasicWorkerThread, AFailureEndsTheThreadIsReportedAndTheThreadStartsAgain)
{
    struct Case
    {
        const char* name;
        bool inStart;
        std::function<void()> fail;
        const char* reported;
    };
    // A char pointer is reported as its text, another type as a placeholder, and a class library
    // exception as its own message.
    const Case cases[] = {
        {"text", false, [] { throw "broken meter"; }, "broken meter"},
        {"other type", false, [] { throw 42; }, "<No Message>"},
        {"class library exception", false, [] { ThrowInvalidArgException(); }, "Invalid argument."},
        {"in the start hook", true, [] { throw "no start"; }, "no start"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CRecordingErrorSink sink;
        CTestWorker worker;
        worker.SetWorkerName("Meter reader");
        std::atomic<bool> failed{false};
        // Fails only the first time, so the restarted thread runs normally.
        const auto failOnce = [&] {
            if (!failed.exchange(true))
                test.fail();
        };
        (test.inStart ? worker.m_onStart : worker.m_work) = failOnce;

        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
        EXPECT_EQ(worker.m_ends, 1) << "the end hook runs also after a failed start";
        const auto reports = sink.GetReports();
        // Exactly one report, under the worker's name.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, "Meter reader");
        EXPECT_EQ(reports[0].second, test.reported);
        ExpectIdle(worker);

        ASSERT_TRUE(worker.Start());
        // A failing unit of work was counted once already, so the restart must pass 1; a failed
        // start counted none.
        EXPECT_TRUE(WaitUntil([&] { return worker.m_cycles > (test.inStart ? 0 : 1); }));
        worker.Stop();
        EXPECT_EQ(worker.m_ends, 2);
        EXPECT_EQ(sink.GetReports().size(), 1u);
    }
}

TEST(BasicWorkerThread, StopMeetingABodyThatEndsByItselfLeavesTheNextStartWorking)
{
    CRecordingErrorSink sink;
    CLateStopWorker worker;
    std::atomic<bool> endByItself{true};
    // The first unit of work waits until the held stop request is in progress, then throws so the
    // body ends by itself while Stop is running.
    worker.m_work = [&] {
        if (endByItself.exchange(false))
        {
            WaitUntil([&] { return worker.m_stopRequested.load(); });
            throw "ends by itself";
        }
        Sleep(1);
    };
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.m_cycles > 0; }));
    // Marks this thread so CLateStopWorker holds its stop request; it is cleared afterwards so the
    // later Stop goes straight through.
    worker.m_stopper = GetCurrentThreadId();
    worker.Stop();
    worker.m_stopper = 0;
    ExpectIdle(worker);

    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(WaitUntil([&] { return worker.m_cycles > 1; })) << "the restarted thread does its work";
    worker.Stop();
    EXPECT_EQ(worker.m_ends, 2);
}

TEST(BasicWorkerThread, StopFromTheWorkersOwnThreadRaises)
{
    CTestWorker worker;
    std::atomic<int> raised{0};
    // On the worker's own thread, Stop and WaitForThread must each throw, while RequestStop is
    // allowed and ends the loop.
    worker.m_work = [&] {
        try
        {
            worker.Stop();
        }
        catch (const CInvalidArgException&)
        {
            ++raised;
        }
        try
        {
            worker.WaitForThread(0);
        }
        catch (const CInvalidArgException&)
        {
            ++raised;
        }
        worker.RequestStop();
    };
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(raised, 2);
}

TEST(BasicWorkerThread, FailedCreationLeavesTheWorkerIdle)
{
    CUncreatableWorker worker;
    EXPECT_FALSE(worker.Start());
    // The creation error is kept for the caller.
    EXPECT_EQ(worker.GetLastThreadError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    ExpectIdle(worker);
}

TEST(BasicWorkerThread, StartStopCyclesCloseEveryHandleTheyOpen)
{
    CCountingHandleOperations counter;
    CCountedWorker worker(counter);
    // Each start of this worker fails in its first unit of work, so its thread ends by itself and
    // reports through the sink.
    CCountedWorker failing(counter);
    failing.m_work = [] { throw "ends by itself"; };
    CRecordingErrorSink sink;
    for (int cycle = 0; cycle < 1000; ++cycle)
    {
        ASSERT_TRUE(worker.Start());
        // Alternates the plain stop with the message-pumping stop, which returns 1 here for a
        // running thread.
        if (cycle % 2 == 0)
            worker.Stop();
        else
            ASSERT_EQ(worker.StopPumpingMessages(), 1);
    }
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        ASSERT_TRUE(failing.Start());
        if (cycle % 2 == 0)
            Sleep(1); // let some end by themselves before the stop
        failing.Stop();
    }
    ASSERT_TRUE(WaitUntil([&] { return !failing.IsActive(); }));
    // Every thread handle and wait duplicate opened over the 1100 starts has been closed.
    EXPECT_EQ(counter.m_open, 0);
    // Each start ran its start and end hooks, even when it was stopped at once.
    EXPECT_EQ(worker.m_starts, 1000);
    EXPECT_EQ(worker.m_ends, 1000);
}

TEST(BasicWorkerThread, GroupStopsItsMembers)
{
    CWorkerThreadGroup group;
    CTestWorker first;
    CTestWorker second;
    first.SetGroup(&group);
    second.SetGroup(&group);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    // Starting a running member again keeps it running.
    EXPECT_TRUE(first.Start());
    EXPECT_TRUE(first.IsActive());
    // StopAll returns only after both member threads have ended.
    group.StopAll();
    EXPECT_FALSE(first.IsActive());
    EXPECT_FALSE(second.IsActive());
    EXPECT_EQ(first.m_ends, 1);
    EXPECT_EQ(second.m_ends, 1);
    EXPECT_THROW(group.SetMember(nullptr, true), CInvalidArgException);
}

TEST(WorkerThread, UnitsOfWorkRunInTheMultithreadedApartment)
{
    CTestWorker worker;
    std::atomic<int> apartment{-1};
    worker.m_work = [&] {
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
            apartment = type;
        // One unit of work is enough; the request ends the loop after it.
        worker.RequestStop();
    };
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(apartment, APTTYPE_MTA);
}
