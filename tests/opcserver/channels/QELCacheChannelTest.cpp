/*
 * Tests the cache channel, which answers reads from an item's last value instead of from a device.
 * The fixture's item holds a good 21 with result S_FALSE. Each test posts requests, runs them on
 * the test thread with ProcessQueued (or on the IO thread after Connect), and then reads what
 * reached the fake groups. The time source is frozen at tick 0, so a cycle's batch closes only
 * when the queue is empty. Failures are checked both as the answer a group gets and as reports in
 * the recording error sink, where the tests expect survived reports, not plain ones, when the
 * channel carries on.
 */
#include "opcserver/channels/QELCacheChannel.h"

#include "idl/OpcError.h"
#include "platform/ComVariant.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Timestamp of the activation record; only its low word is compared in the answer.
const FILETIME ActivationTime = {0x33333333, 0x01DA0000};

class CacheChannelTest : public testing::Test
{
protected:
    CacheChannelTest()
    {
        channel.SetChannelComponent(&component);
        // S_FALSE as last error shows that the answer's result is the item's stored one and not a
        // fresh S_OK.
        item.m_lastValue = GoodValue(21);
        item.m_lastError = S_FALSE;
    }
    // Disconnect runs before the members are destroyed, so a thread started by Connect stops
    // before the groups and items it may answer leave the handle maps.
    ~CacheChannelTest() override { channel.Disconnect(); }

    void Post(CIORequest request) { channel.PostRequest(request); }
    // Runs cycles on the calling thread until the queue is empty; with the frozen clock one cycle
    // takes the whole queue.
    void ProcessQueued()
    {
        while (channel.GetQueuedRequestCount() > 0)
            channel.ProcessIOOnce();
    }

    // Must be declared before clock: the clock's scope takes its address and, being declared
    // later, is destroyed first.
    CSteppingTimeSource time{0, 0};
    CScopedTestClock clock{&time};
    CRecordingErrorSink sink;
    CChannelTestComponent component;
    // Groups and items register in the real handle maps at construction; otherGroup and otherItem
    // give a second valid pair.
    CFakeGroup group{&component};
    CFakeGroup otherGroup{&component};
    CFakeItem item{&group};
    CFakeItem otherItem{&otherGroup};
    CQELCacheChannel channel;
};

TEST_F(CacheChannelTest, IsNamedCache)
{
    EXPECT_STREQ("$$Cache", channel.GetName());
}

TEST_F(CacheChannelTest, TwoReadsInABatchBothGetTheItemsLastValue)
{
    // No leaf is given: the cache channel takes the value from the item through CopyLastValue.
    Post(ReadRequest(group, item.GetHandle(), nullptr, 0));
    Post(ReadRequest(group, item.GetHandle(), nullptr, 1));
    ProcessQueued();

    const auto responses = group.Responses();
    ASSERT_EQ(2u, responses.size());
    for (const CIOResponse& response : responses)
    {
        EXPECT_EQ(21, response.GetVTQ().GetValue().lVal);
        EXPECT_EQ(0xC0, response.GetVTQ().GetQuality());
        EXPECT_EQ(S_FALSE, response.GetResult());
        EXPECT_EQ(item.GetHandle(), response.GetItemHandle());
    }
    // The item index passes through unchanged, so each answer matches its request.
    EXPECT_EQ(1u, responses[1].GetItemIndex());
}

TEST_F(CacheChannelTest, FreshlyActivatedItemAnswersItsActivationRecord)
{
    VARIANT empty;
    VariantInit(&empty);
    // A just-activated item holds an empty value with quality 0 and the activation time; the
    // channel answers that record as it stands.
    item.m_lastValue.Set(empty, ActivationTime, 0);
    item.m_lastError = S_OK;
    Post(ReadRequest(group, item.GetHandle(), nullptr));
    ProcessQueued();

    const auto responses = group.Responses();
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(VT_EMPTY, responses[0].GetVTQ().GetValue().vt);
    EXPECT_EQ(0, responses[0].GetVTQ().GetQuality());
    EXPECT_EQ(ActivationTime.dwLowDateTime, responses[0].GetVTQ().GetTimeStamp().dwLowDateTime);
    EXPECT_EQ(S_OK, responses[0].GetResult());
}

// One table row: which picks how the request is made unservable; responses and result are what
// group should then get.
struct UnservedCase
{
    const char* name;
    int which; // 0 group removed, 1 group handle 0, 2 item of another group, 3 item removed
    size_t responses;
    HRESULT result;
};

// A request whose group is gone is dropped with its transaction; one whose item is not
// (or no longer) in its group is answered, so its transaction completes.
const UnservedCase UnservedCases[] = {
    {"group removed", 0, 0, S_OK},
    {"group handle 0", 1, 0, S_OK},
    {"item of another group", 2, 1, OPC_E_INVALIDHANDLE},
    {"item removed", 3, 1, OPC_E_INVALIDHANDLE},
};

class UnservedRequest : public CacheChannelTest, public testing::WithParamInterface<UnservedCase>
{
};

TEST_P(UnservedRequest, IsDroppedOrAnsweredInvalidHandle)
{
    const UnservedCase& unserved = GetParam();
    // Starts from a valid read; each case then breaks one part of it.
    CIORequest request = ReadRequest(group, item.GetHandle(), nullptr);
    switch (unserved.which)
    {
    case 0:
        group.Remove();
        break;
    case 1:
        // Group handle 0 names no group, so, like a removed group, there is nobody to answer.
        request = CIORequest(1, 0, 0, item.GetHandle(), false, nullptr, VARIANT{}, FILETIME{}, 0, 0);
        break;
    case 2:
        // otherItem is registered but belongs to otherGroup, so it is not in the request's group.
        request = ReadRequest(group, otherItem.GetHandle(), nullptr);
        break;
    default:
        item.Remove();
        break;
    }
    Post(request);
    ProcessQueued();

    const auto responses = group.Responses();
    ASSERT_EQ(unserved.responses, responses.size());
    if (!responses.empty())
    {
        EXPECT_EQ(unserved.result, responses[0].GetResult());
        EXPECT_EQ(VT_EMPTY, responses[0].GetVTQ().GetValue().vt);
    }
    // None of these cases is reported to the sink; each is only answered or dropped.
    EXPECT_TRUE(sink.GetSurvivedReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnservedRequest, testing::ValuesIn(UnservedCases),
                         [](const auto& info) { return CaseName(info); });

TEST_F(CacheChannelTest, WriteIsAnsweredFailAndReported)
{
    // The cache channel cannot write: the write is answered E_FAIL and one survived report is made
    // whose context names the channel.
    CComVariant value(5L);
    Post(WriteRequest(group, item.GetHandle(), nullptr, value));
    ProcessQueued();

    const auto responses = group.Responses();
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(E_FAIL, responses[0].GetResult());
    ASSERT_EQ(1u, sink.GetSurvivedReports().size());
    EXPECT_EQ("Channel $$Cache IO", sink.GetSurvivedReports()[0].first);
}

TEST_F(CacheChannelTest, UnreadableItemIsAnsweredWithTheFailureAndTheBatchGoesOn)
{
    // CopyLastValue throws, so the first request is answered E_FAIL with quality 0 and the
    // exception text goes to the sink, while the second, in another group, is still answered.
    item.m_failCopy = true;
    Post(ReadRequest(group, item.GetHandle(), nullptr, 0));
    Post(ReadRequest(otherGroup, otherItem.GetHandle(), nullptr, 1));
    ProcessQueued();

    const auto responses = group.Responses();
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(E_FAIL, responses[0].GetResult());
    EXPECT_EQ(0, responses[0].GetVTQ().GetQuality());
    EXPECT_EQ(1u, otherGroup.ResponseCount());
    ASSERT_EQ(1u, sink.GetSurvivedReports().size());
    EXPECT_EQ("Item value unreadable.", sink.GetSurvivedReports()[0].second);
}

TEST_F(CacheChannelTest, GroupOfAnotherComponentGetsNoAnswerAndEndsNoThread)
{
    // A second component, so the foreign group is not owned by the channel's component.
    CChannelTestComponent stranger;
    CFakeGroup foreign(&stranger);
    CFakeItem foreignItem(&foreign);
    channel.Connect();
    Post(ReadRequest(foreign, foreignItem.GetHandle(), nullptr));
    Post(ReadRequest(group, item.GetHandle(), nullptr));
    // Requests are handled in queued order, so once group's later request is answered, the foreign
    // one has already been handled.
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 1; }));
    EXPECT_EQ(0u, foreign.ResponseCount());
    // The foreign request leaves a survived report but no plain report, and the channel stays
    // connected, so its IO thread went on.
    EXPECT_FALSE(sink.GetSurvivedReports().empty());
    EXPECT_TRUE(sink.GetReports().empty());
    EXPECT_TRUE(channel.IsConnected());
}
}
