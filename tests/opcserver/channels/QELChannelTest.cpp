/*
 * Tests the request queue, batching and IO thread that CQELChannel gives its subclasses, through a
 * recording channel whose ProcessRequest answers each read with its item index as value. Requests
 * are queued with PostRequest and taken either by direct ProcessIOOnce calls under a scripted tick
 * source or by the thread that Connect starts. A cycle with queued requests passes them as one
 * batch to ProcessRequests, which calls ProcessRequest for each one, and the answers reach the
 * fake group through the component's delivery. The tests check batch sizes against the tick
 * window, queued order, the timing of the idle thread, and that a throwing request is answered
 * E_FAIL and reported without ending the thread.
 */
#include "opcserver/channels/QELChannel.h"

#include "opcserver/channels/IOProcessingThread.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace
{
// A channel that answers each request with its item index as value and records its
// batches and the order of the requests; the request with index failIndex throws.
class CRecordingChannel : public CQELChannel
{
public:
    void ProcessIOOnce() override
    {
        // Counts every cycle, idle ones too.
        ++m_cycles;
        CQELChannel::ProcessIOOnce();
    }
    void ProcessRequests(CIORequestBatch& batch) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Batch size as handed over, before any of its requests is handled.
            m_batches.push_back(static_cast<int>(batch.GetCount()));
        }
        CQELChannel::ProcessRequests(batch);
    }
    void ProcessRequest(CIORequest& request) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Recorded before the throw, so a failing request still shows in the order.
            m_order.push_back(request.GetItemIndex());
        }
        if (request.GetItemIndex() == m_failIndex)
            throw std::runtime_error("Request broken.");
        DeliverResponse(CIOResponse::AnswerToRead(request, GoodValue(static_cast<LONG>(request.GetItemIndex())), S_OK));
    }

    std::vector<int> Batches()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }
    std::vector<DWORD> Order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    // Id of the thread Connect started; after Connect it is nonzero.
    DWORD IOThreadId() { return GetIOThread().GetThreadId(); }

    std::atomic<int> m_cycles{0};
    // No request has this index by default, so nothing throws unless a test sets it.
    DWORD m_failIndex = 0xFFFFFFFF;

private:
    std::mutex m_mutex;
    std::vector<int> m_batches;
    std::vector<DWORD> m_order;
};

class ChannelTest : public testing::Test
{
protected:
    ChannelTest() { channel.SetChannelComponent(&component); }
    ~ChannelTest() override { channel.Disconnect(); }

    void Post(DWORD count, DWORD firstIndex = 0)
    {
        for (DWORD index = firstIndex; index < firstIndex + count; ++index)
        {
            // Item handle 7 is registered nowhere; the recording channel never looks items up, and
            // only the group must exist for answers to arrive.
            CIORequest request = ReadRequest(group, 7, nullptr, index);
            channel.PostRequest(request);
        }
    }

    CChannelTestComponent component;
    CFakeGroup group{&component};
    CRecordingChannel channel;
};

struct BatchCase
{
    const char* name;
    DWORD startTick;
    DWORD stepPerRead;
    DWORD queued;
    // Expected sizes of the successive batches.
    std::vector<int> batches;
};

// The window counts from the cycle's start as the tick count sees it, also across the
// wrap of the 32-bit count; a frozen clock closes a batch only by an empty queue.
const BatchCase BatchCases[] = {
    {"one tick per read", 1000, 1, 10, {5, 5}},
    {"across the tick wrap", 0xFFFFFFFD, 1, 7, {5, 2}},
    {"three ticks per read", 0, 3, 4, {2, 2}},
    {"frozen clock", 42, 0, 4, {4}},
    {"single request", 7, 1, 1, {1}},
};

class IOBatching : public ChannelTest, public testing::WithParamInterface<BatchCase>
{
};

TEST_P(IOBatching, CollectsWithinTheWindowInQueuedOrder)
{
    const BatchCase& batchCase = GetParam();
    // Installed inside the test so the ticks start at the case's value; each tick read advances
    // them by stepPerRead.
    CSteppingTimeSource time(batchCase.startTick, batchCase.stepPerRead);
    CScopedTestClock clock(&time);
    Post(batchCase.queued);
    // With one tick per read from 1000, each cycle closes after five requests, so ten give {5, 5};
    // at three ticks per read only two fit. From 0xFFFFFFFD the split matches the one-tick case,
    // so the wrap neither shortens nor stretches the window.
    while (channel.GetQueuedRequestCount() > 0)
        channel.ProcessIOOnce();

    EXPECT_EQ(batchCase.batches, channel.Batches());
    std::vector<DWORD> expectedOrder;
    for (DWORD index = 0; index < batchCase.queued; ++index)
        expectedOrder.push_back(index);
    EXPECT_EQ(expectedOrder, channel.Order());
    EXPECT_EQ(batchCase.queued, group.ResponseCount());
}

INSTANTIATE_TEST_SUITE_P(Cases, IOBatching, testing::ValuesIn(BatchCases),
                         [](const auto& info) { return CaseName(info); });

TEST_F(ChannelTest, RequestsQueuedWhileDisconnectedAreHandledInOrderAfterConnect)
{
    // Posted before Connect; the queue keeps them until the thread starts.
    Post(10);
    channel.Connect();
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 10; }));
    EXPECT_EQ((std::vector<DWORD>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), channel.Order());
    int handled = 0;
    // How the ten split into batches depends on the real clock, so only their sum is checked.
    for (int size : channel.Batches())
        handled += size;
    EXPECT_EQ(10, handled);
}

TEST_F(ChannelTest, RequestLateInTheLongWaitIsHandledAtOnceAndAlone)
{
    channel.Connect();
    // Puts the thread well into its idle wait; the answer must come within 150 ms, so the post has
    // to wake it rather than the wait running out.
    Sleep(300);
    const ULONGLONG posted = GetTickCount64();
    Post(1);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 1; }));
    EXPECT_LT(GetTickCount64() - posted, 150u);
    EXPECT_EQ(std::vector<int>{1}, channel.Batches());
}

TEST_F(ChannelTest, IdleThreadCyclesEveryHalfSecondAndStopsWithinOne)
{
    channel.Connect();
    // Over 1300 ms, a thread cycling every half second runs two to four times.
    Sleep(1300);
    const int cycles = channel.m_cycles.load();
    EXPECT_GE(cycles, 2);
    EXPECT_LE(cycles, 4);
    const ULONGLONG stopping = GetTickCount64();
    channel.Disconnect();
    // Disconnect must stop the thread within one more idle period.
    EXPECT_LT(GetTickCount64() - stopping, 800u);
    // Idle cycles hand no empty batch to ProcessRequests.
    EXPECT_TRUE(channel.Batches().empty());
}

TEST_F(ChannelTest, ConnectTwiceRunsOneThread)
{
    channel.Connect();
    const DWORD first = channel.IOThreadId();
    // A second Connect keeps the running thread, so its id does not change.
    channel.Connect();
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, channel.IOThreadId());
    EXPECT_TRUE(channel.IsConnected());
    channel.Disconnect();
    EXPECT_FALSE(channel.IsConnected());
}

TEST_F(ChannelTest, DisconnectDropsTheQueuedRequests)
{
    Post(3);
    channel.Disconnect();
    // Disconnect empties the queue, so reconnecting finds nothing to answer.
    EXPECT_EQ(0, channel.GetQueuedRequestCount());
    channel.Connect();
    Sleep(50);
    EXPECT_EQ(0u, group.ResponseCount());
}

TEST_F(ChannelTest, ResponseOfAGroupThatIsGoneIsDropped)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    Post(1);
    // Removed after posting: the request is still handled, but its answer has no group to reach
    // and is dropped without a report.
    group.Remove();
    channel.ProcessIOOnce();
    EXPECT_EQ(std::vector<DWORD>{0}, channel.Order());
    EXPECT_EQ(0u, group.ResponseCount());
    EXPECT_TRUE(sink.GetSurvivedReports().empty());
}

TEST_F(ChannelTest, FailingRequestIsAnsweredWithItsErrorAndTheBatchGoesOn)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    // Index 1 throws in the middle of a batch of three, all taken in one cycle under the frozen
    // clock.
    channel.m_failIndex = 1;
    Post(3);
    channel.ProcessIOOnce();

    const auto responses = group.Responses();
    ASSERT_EQ(3u, responses.size());
    EXPECT_EQ(0u, responses[0].GetItemIndex());
    EXPECT_EQ(1u, responses[1].GetItemIndex());
    EXPECT_EQ(E_FAIL, responses[1].GetResult());
    EXPECT_EQ(0, responses[1].GetVTQ().GetQuality());
    EXPECT_EQ(VT_EMPTY, responses[1].GetVTQ().GetValue().vt);
    EXPECT_EQ(S_OK, responses[2].GetResult());
    const auto survived = sink.GetSurvivedReports();
    ASSERT_EQ(1u, survived.size());
    // The context is "Channel", the channel's name, then "IO"; no name is set here, hence the
    // double space.
    EXPECT_EQ("Channel  IO", survived[0].first);
    EXPECT_EQ("Request broken.", survived[0].second);
    EXPECT_TRUE(sink.GetReports().empty());
}

TEST_F(ChannelTest, FailingRequestEndsNoThread)
{
    CRecordingErrorSink sink;
    channel.SetName("Meters");
    channel.m_failIndex = 0;
    channel.Connect();
    Post(1);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 1; }));
    // Index 1 is handled by the same thread after the failure.
    Post(1, 1);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 2; }));
    EXPECT_EQ(S_OK, group.Responses()[1].GetResult());
    ASSERT_EQ(1u, sink.GetSurvivedReports().size());
    EXPECT_EQ("Channel Meters IO", sink.GetSurvivedReports()[0].first);
}

TEST_F(ChannelTest, ComponentLinkChangeRunsTheHookOnce)
{
    class CHookChannel : public CRecordingChannel
    {
    public:
        void OnComponentChanged(CAbstractComponent* old) override { m_old.push_back(old); }
        std::vector<CAbstractComponent*> m_old;
    } hooked;
    CChannelTestComponent other;
    hooked.SetChannelComponent(&component);
    // The same component again is no change, so the hook is not called.
    hooked.SetChannelComponent(&component);
    hooked.SetChannelComponent(&other);
    // The hook ran only for nullptr to component and component to other, each time with the
    // previous component.
    EXPECT_EQ((std::vector<CAbstractComponent*>{nullptr, &component}), hooked.m_old);
    EXPECT_EQ(&other, hooked.GetChannelComponent());
}
}
