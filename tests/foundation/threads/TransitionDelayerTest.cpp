#include "foundation/threads/TransitionDelayer.h"
#include "foundation/time/TickClock.h"
#include "platform/InvalidArgException.h"
#include "tests/foundation/threads/WorkerTestSupport.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{
class CTestDelayer : public CTransitionDelayer
{
public:
    explicit CTestDelayer(DWORD delay, LONG synchronousLimit = NeverSynchronous) : m_delay(delay)
    {
        SetSynchronousLimit(synchronousLimit);
    }
    ~CTestDelayer() override { StopDelayer(); }

    std::vector<DWORD> Reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

    // Returns once a whole pass has run after the call.
    void AwaitPass()
    {
        const int target = m_passes.load() + 2;
        ASSERT_TRUE(WaitUntil([&] { return m_passes.load() >= target; }));
    }

protected:
    DWORD GetDelay(DWORD) override { return m_delay; }
    void OnStateChanged(DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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

class TransitionDelayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_clock.m_tick = 100000;
        CTickClock::GetProcessClock().Restart();
    }
    void TearDown() override { CTickClock::GetProcessClock().Restart(); }

    CFakeTimeSource m_clock;
    CScopedTimeSource m_scope{&m_clock};
};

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
} // namespace
