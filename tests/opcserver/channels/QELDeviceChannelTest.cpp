/*
 * Tests the device channel's leaf reads and writes, its IO request cycle, and its scan-request
 * queue. Reads and writes are checked by pause state, access rights and simulation. Posted
 * requests are answered to a fake group by ProcessIOOnce. Queued scan rates are merged into
 * batches that ScanManagementOnce applies. Each fixture test uses one component, group, channel
 * and scripted leaf, and the fixture's destructor ends the channel's threads. Tests that depend on
 * timing install a CSteppingTimeSource through CScopedTestClock, so every clock read returns a
 * known tick. The last test runs real threads on a plain channel and a scanning channel at once.
 */
#include "opcserver/channels/QELDeviceChannel.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "idl/OpcError.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/runtime/QELTag.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Codes the channel or the scripted leaf hand back; the tests only compare them for equality.
constexpr HRESULT UndefinedSignal = static_cast<HRESULT>(0xC0048002);
constexpr HRESULT ServerSuspended = static_cast<HRESULT>(0xC0048003);
constexpr HRESULT MeterWriteFailed = static_cast<HRESULT>(0xC0041003);

// A signal that answers a fixed value and keeps what is written to it.
class CFixedSignal : public CQELSignal
{
public:
    // Always answers GoodValue(77) with S_OK and never touches the leaf, so a simulated read's
    // result shows it came from this signal.
    void Read(CVTQ& vtq, HRESULT& result) override
    {
        vtq.Assign(GoodValue(77));
        result = S_OK;
    }
    // Keeps the variant as received, so a test can check the type the channel converted the value
    // to before the signal saw it.
    void Write(const VARIANT& value, HRESULT& result) override
    {
        m_written = value;
        result = S_OK;
    }
    CComVariant m_written;
};

// A device channel whose scan batches are recorded before they are applied.
class CTestDeviceChannel : public CQELDeviceChannel
{
public:
    // Records the size of each batch and then lets the base class apply it, so lookups and counts
    // still show the applied result.
    void ApplyScanRequests(CScanRequestBatch& batch) override
    {
        m_batchSizes.push_back(static_cast<int>(batch.GetCount()));
        CQELDeviceChannel::ApplyScanRequests(batch);
    }
    using CQELDeviceChannel::QueueScanRequest;
    // Drains the queue through the real cycle.
    void ManageAll()
    {
        // Ends only when the queue is empty, so m_batchSizes gains one entry for each pass that
        // took a batch.
        while (GetQueuedScanRequestCount() > 0)
            ScanManagementOnce();
    }

    std::vector<int> m_batchSizes;
};

class DeviceChannelTest : public testing::Test
{
protected:
    // The component must be set before any activation; CountReportsNeedAComponent shows that
    // ActivateLeaf throws without one.
    DeviceChannelTest() { channel.SetChannelComponent(&component); }
    // Disconnect and StopScanThreads run after every test, so threads started by a test do not
    // outlive the fixture's leaf and group.
    ~DeviceChannelTest() override
    {
        channel.Disconnect();
        channel.StopScanThreads();
    }

    // Declaration order matters here: the group is built with a pointer to the component, so the
    // component must be declared first.
    CChannelTestComponent component;
    CFakeGroup group{&component};
    CTestDeviceChannel channel;
    CScriptedLeaf leaf;
};

// Each row gives the inputs (paused, access rights, simulated, signal provider present) and the
// expected result, quality, and counts of device reads and post reads.
struct ReadCase
{
    const char* name;
    bool paused;
    DWORD rights;
    bool simulated;
    bool provider;
    HRESULT result;
    WORD quality;
    int deviceReads;
    int postReads;
};

// In the "device" row the leaf is read once and its S_FALSE and quality 0x40 pass through
// unchanged. In the "paused" row the read is refused before the leaf is touched, so both counts
// stay 0. A refused "write only" read still makes one post read.
const ReadCase ReadCases[] = {
    {"paused", true, 3, false, false, ServerSuspended, 0x1C, 0, 0},
    {"write only", false, 2, false, false, OPC_E_BADRIGHTS, 0, 0, 1},
    {"simulated without signal", false, 3, true, false, UndefinedSignal, 0, 0, 1},
    {"simulated with signal", false, 3, true, true, S_OK, 0xC0, 0, 1},
    {"device", false, 1, false, false, S_FALSE, 0x40, 1, 1},
};

class LeafRead : public DeviceChannelTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(LeafRead, AnswersByStateRightsAndKind)
{
    const ReadCase& readCase = GetParam();
    CFixedSignal signal;
    // The provider is looked up through the component, keyed by the leaf, and is registered only
    // for rows that expect a signal.
    if (readCase.provider)
        component.m_providers[&leaf] = &signal;
    if (readCase.paused)
        channel.Pause();
    leaf.SetAccessRights(readCase.rights);
    leaf.SetSimulated(readCase.simulated);
    // Every row sets a device value and result, but only the "device" row expects them back, which
    // shows the other paths never read the device.
    leaf.m_deviceValue = GoodValue(5, 0x40);
    leaf.m_deviceResult = S_FALSE;

    CVTQ vtq;
    HRESULT result = S_OK;
    channel.ReadLeaf(&leaf, vtq, &result);

    EXPECT_EQ(readCase.result, result);
    EXPECT_EQ(readCase.quality, vtq.GetQuality());
    EXPECT_EQ(readCase.deviceReads, leaf.m_reads.load());
    EXPECT_EQ(readCase.postReads, leaf.m_postReads.load());
    // A paused read sets only the quality, leaving the value empty and the timestamp zero.
    if (readCase.paused)
    {
        EXPECT_EQ(VT_EMPTY, vtq.GetValue().vt);
        EXPECT_EQ(0u, vtq.GetTimeStamp().dwHighDateTime);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeafRead, testing::ValuesIn(ReadCases),
                         [](const auto& info) { return CaseName(info); });

struct WriteCase
{
    const char* name;
    bool paused;
    const wchar_t* text;
    bool simulated;
    HRESULT deviceResult;
    HRESULT result;
    int deviceWrites;
};

// Text L"12" is converted before the device sees it, and L"abc" is refused with OPC_E_BADTYPE
// before any device write. Whatever the device returns, a success code or a failure, is passed
// back as the result.
const WriteCase WriteCases[] = {
    {"paused", true, L"12", false, S_OK, ServerSuspended, 0},
    {"text that is no number", false, L"abc", false, S_OK, OPC_E_BADTYPE, 0},
    {"converted", false, L"12", false, S_OK, S_OK, 1},
    {"device success code", false, L"12", false, S_FALSE, S_FALSE, 1},
    {"device failure", false, L"12", false, MeterWriteFailed, MeterWriteFailed, 1},
    {"simulated without signal", false, L"12", true, S_OK, UndefinedSignal, 0},
};

class LeafWrite : public DeviceChannelTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(LeafWrite, ConvertsThenWritesTheDevice)
{
    const WriteCase& writeCase = GetParam();
    if (writeCase.paused)
        channel.Pause();
    leaf.SetSimulated(writeCase.simulated);
    leaf.m_writeResult = writeCase.deviceResult;
    CComVariant text(writeCase.text);
    // Timestamp and quality are zero; only the value flag is passed, and only the converted value
    // is checked.
    CVTQ value(text, FILETIME{}, 0);

    HRESULT result = S_OK;
    channel.WriteLeaf(&leaf, value, WriteFlagValueGiven, &result);

    EXPECT_EQ(writeCase.result, result);
    EXPECT_EQ(writeCase.deviceWrites, leaf.m_writes.load());
    // The device receives VT_I4 12 converted from the text L"12", and the converted value is
    // checked only on rows that expect a device write.
    if (writeCase.deviceWrites == 1)
    {
        EXPECT_EQ(VT_I4, leaf.m_written.GetValue().vt);
        EXPECT_EQ(12, leaf.m_written.GetValue().lVal);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeafWrite, testing::ValuesIn(WriteCases),
                         [](const auto& info) { return CaseName(info); });

// A write whose flags give only a timestamp, and a read or write for a null leaf, throw instead of
// setting the result, and no device write happens.
TEST_F(DeviceChannelTest, WriteWithoutValueAndNullLeafAreRefused)
{
    CVTQ value = GoodValue(1);
    HRESULT result = S_OK;
    EXPECT_THROW(channel.WriteLeaf(&leaf, value, WriteFlagTimeStampGiven, &result), CInvalidArgException);
    EXPECT_THROW(channel.WriteLeaf(nullptr, value, WriteFlagValueGiven, &result), CInvalidArgException);
    EXPECT_THROW(channel.ReadLeaf(nullptr, value, &result), CInvalidArgException);
    EXPECT_EQ(0, leaf.m_writes.load());
}

// With a provider registered, a simulated write's converted value goes to the signal, and the
// leaf's device write count stays 0.
TEST_F(DeviceChannelTest, SimulatedWriteGoesToTheSignal)
{
    CFixedSignal signal;
    component.m_providers[&leaf] = &signal;
    leaf.SetSimulated(true);
    CComVariant text(L"12");
    CVTQ value(text, FILETIME{}, 0);
    HRESULT result = S_OK;
    channel.WriteLeaf(&leaf, value, WriteFlagValueGiven, &result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(VT_I4, signal.m_written.vt);
    EXPECT_EQ(0, leaf.m_writes.load());
}

TEST_F(DeviceChannelTest, ReadRequestIsAnsweredWithTheDeviceValueAndLeavesTheCache)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    leaf.m_deviceValue = GoodValue(42);
    // The request names item handle 9 and item index 3, and the response must carry both back
    // unchanged.
    CIORequest request = ReadRequest(group, 9, &leaf, 3);
    channel.PostRequest(request);
    channel.ProcessIOOnce();

    const auto responses = group.Responses();
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(0x503u, responses[0].GetTransactionHandle());
    EXPECT_EQ(3u, responses[0].GetItemIndex());
    EXPECT_EQ(9u, responses[0].GetItemHandle());
    EXPECT_EQ(S_OK, responses[0].GetResult());
    EXPECT_EQ(42, responses[0].GetVTQ().GetValue().lVal);
    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT cacheResult = S_OK;
    leaf.GetCache(cacheTime, cache, cacheResult);
    // Answering a read request does not fill the leaf's cache, so its time stays CacheTimeNever.
    EXPECT_EQ(CacheTimeNever, cacheTime);
}

// The response carries the device's write result with an empty value, and then the channel reads
// the device once and caches the value it got back, 8.
TEST_F(DeviceChannelTest, WriteRequestIsAnsweredWithItsResultThenReadBack)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    leaf.m_writeResult = S_FALSE;
    leaf.m_deviceValue = GoodValue(8);
    CComVariant value(8L);
    CIORequest request = WriteRequest(group, 9, &leaf, value);
    channel.PostRequest(request);
    channel.ProcessIOOnce();

    const auto responses = group.Responses();
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(S_FALSE, responses[0].GetResult());
    EXPECT_EQ(VT_EMPTY, responses[0].GetVTQ().GetValue().vt);
    EXPECT_EQ(1, leaf.m_writes.load());
    EXPECT_EQ(1, leaf.m_reads.load());
    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT cacheResult = E_FAIL;
    leaf.GetCache(cacheTime, cache, cacheResult);
    EXPECT_NE(CacheTimeNever, cacheTime);
    EXPECT_EQ(8, cache.GetValue().lVal);
}

// The group is removed after posting and before processing. The device is still read, no response
// is delivered, and nothing is reported.
TEST_F(DeviceChannelTest, RequestOfAGroupThatIsGoneStillReachesTheDevice)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    CIORequest request = ReadRequest(group, 9, &leaf);
    channel.PostRequest(request);
    group.Remove();
    channel.ProcessIOOnce();
    EXPECT_EQ(1, leaf.m_reads.load());
    EXPECT_EQ(0u, group.ResponseCount());
    EXPECT_TRUE(sink.GetSurvivedReports().empty());
}

// Both requests go through one cycle. The failing read is answered with E_FAIL and quality 0, the
// request with a null leaf gets E_INVALIDARG, and each failure is reported once.
TEST_F(DeviceChannelTest, FailingDeviceReadIsAnsweredWithQualityZero)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    leaf.m_failRead = true;
    CIORequest failing = ReadRequest(group, 9, &leaf, 0);
    CIORequest orphan = ReadRequest(group, 9, nullptr, 1);
    channel.PostRequest(failing);
    channel.PostRequest(orphan);
    channel.ProcessIOOnce();

    const auto responses = group.Responses();
    ASSERT_EQ(2u, responses.size());
    EXPECT_EQ(E_FAIL, responses[0].GetResult());
    EXPECT_EQ(0, responses[0].GetVTQ().GetQuality());
    EXPECT_EQ(E_INVALIDARG, responses[1].GetResult());
    EXPECT_EQ(2u, sink.GetSurvivedReports().size());
}

// Each row holds the rates queued in order for one leaf, and the expected entry, rate and scanned
// reports after the queue is drained.
struct MergeCase
{
    const char* name;
    std::vector<DWORD> rates;
    bool entry;
    DWORD rate;
    std::vector<int> scannedReports;
};

// Requests for one leaf within one window: the last rate wins.
const MergeCase MergeCases[] = {
    {"activate, rate, remove", {ScanRateNone, 1000, ScanRateRemove}, false, 0, {}},
    {"rate then shorter rate", {1000, 500}, true, 500, {0}},
    {"remove without entry", {ScanRateRemove}, false, 0, {}},
    {"activation alone", {ScanRateNone}, true, ScanRateNone, {0}},
};

class ScanMerging : public DeviceChannelTest, public testing::WithParamInterface<MergeCase>
{
};

// In the row "activate, rate, remove", three requests collapse into one batch entry whose last
// rate, ScanRateRemove, leaves no tag. In the row "rate then shorter rate", 500 replaces 1000.
TEST_P(ScanMerging, AppliesTheLastRatePerLeaf)
{
    const MergeCase& mergeCase = GetParam();
    // Each clock read advances ten ticks, which keeps all requests of a row inside one batch
    // window.
    CSteppingTimeSource time(0, 10);
    CScopedTestClock clock(&time);
    // With refresh off, applying a new entry does not read the leaf;
    // NewEntryIsRefreshedOutsideTheChannelLock keeps the default and does read it.
    channel.SetRefreshFlag(false);
    for (DWORD rate : mergeCase.rates)
        channel.QueueScanRequest(&leaf, rate);
    channel.ManageAll();

    // Every row yields one batch of one entry, because requests for the same leaf are merged
    // rather than counted separately.
    EXPECT_EQ(std::vector<int>{1}, channel.m_batchSizes);
    CQELTag* const tag = channel.LookupTag(&leaf);
    ASSERT_EQ(mergeCase.entry, tag != nullptr);
    if (tag != nullptr)
    {
        EXPECT_EQ(mergeCase.rate, tag->GetRate());
    }
    EXPECT_EQ(mergeCase.entry ? 1 : 0, channel.GetScannedLeafCount());
    EXPECT_EQ(mergeCase.scannedReports, component.ScannedReports());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanMerging, testing::ValuesIn(MergeCases),
                         [](const auto& info) { return CaseName(info); });

TEST_F(DeviceChannelTest, ScanBatchClosesAfterItsWindow)
{
    // Ten ticks per read: the fifth request read falls on the end of the 50 ms window.
    CSteppingTimeSource time(0xFFFFFFF0, 10);
    CScopedTestClock clock(&time);
    channel.SetRefreshFlag(false);
    std::vector<std::unique_ptr<CScriptedLeaf>> leaves;
    // The start value is 16 below 2^32, so the ten-tick steps pass that value inside the first
    // window. The expected split is still five leaves and then two, giving {5, 2}.
    for (int index = 0; index < 7; ++index)
    {
        leaves.push_back(std::make_unique<CScriptedLeaf>());
        channel.QueueScanRequest(leaves.back().get(), 1000);
    }
    channel.ManageAll();
    EXPECT_EQ((std::vector<int>{5, 2}), channel.m_batchSizes);
    EXPECT_EQ(7, channel.GetScannedLeafCount());
    // Called here because StopScanThreads drops the schedule while the leaves vector, which dies
    // at the end of the body, is still alive.
    channel.StopScanThreads();
}

TEST_F(DeviceChannelTest, DisconnectWaitsForTheRequestUnderWayOnly)
{
    // Each read takes 300 ms, and all three requests are posted before Connect, so they wait
    // together for the IO thread.
    leaf.m_readDelay = 300;
    leaf.m_deviceValue = GoodValue(8);
    CFakeItem item(&group);
    for (DWORD index = 0; index < 3; ++index)
    {
        CIORequest request = ReadRequest(group, item.GetHandle(), &leaf, index);
        channel.PostRequest(request);
    }
    channel.Connect();
    // Disconnect is called only after the first read has counted, while it is still under way.
    ASSERT_TRUE(WaitUntil([&] { return leaf.m_reads.load() == 1; }));
    channel.Disconnect();
    // The slow read under way was answered; the two behind it in its batch never began.
    EXPECT_EQ(1, leaf.m_reads.load());
    ASSERT_EQ(1u, group.ResponseCount());
    EXPECT_EQ(0u, group.Responses()[0].GetItemIndex());
    EXPECT_EQ(0, channel.GetQueuedRequestCount());
}

// Activation raises the active count and queues one request, and UpdateLeafRate queues a second.
// Deactivation queues a third and drops the count to 0, and the component sees two active reports.
TEST_F(DeviceChannelTest, ActivationAndDeactivationCountAndQueue)
{
    channel.ActivateLeaf(&leaf);
    EXPECT_EQ(1, channel.GetActiveLeafCount());
    EXPECT_EQ(1, channel.GetQueuedScanRequestCount());
    // A leaf without items has no scan period yet: scheduled without a rate.
    channel.UpdateLeafRate(&leaf);
    channel.DeactivateLeaf(&leaf);
    EXPECT_EQ(0, channel.GetActiveLeafCount());
    EXPECT_EQ(3, channel.GetQueuedScanRequestCount());
    EXPECT_EQ((std::vector<int>{0, 1}), component.ActiveReports());
    EXPECT_THROW(channel.ActivateLeaf(nullptr), CInvalidArgException);
}

// A channel without a component throws on activation and leaves both its active count and its
// queue at 0.
TEST_F(DeviceChannelTest, CountReportsNeedAComponent)
{
    CTestDeviceChannel orphan;
    EXPECT_THROW(orphan.ActivateLeaf(&leaf), CInvalidArgException);
    EXPECT_EQ(0, orphan.GetActiveLeafCount());
    EXPECT_EQ(0, orphan.GetQueuedScanRequestCount());
}

// Three entries are applied, and then a fourth request is queued. The stop clears the entries and
// the queued request, and adds one scanned report, making 4.
TEST_F(DeviceChannelTest, StopScanThreadsDropsTheScheduleAndReportsOnce)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    channel.SetRefreshFlag(false);
    CScriptedLeaf second("Second");
    CScriptedLeaf third("Third");
    for (CScriptedLeaf* each : {&leaf, &second, &third})
        channel.QueueScanRequest(each, 1000);
    channel.ManageAll();
    channel.QueueScanRequest(&leaf, 500);
    channel.StopScanThreads();

    EXPECT_EQ(0, channel.GetScannedLeafCount());
    EXPECT_EQ(nullptr, channel.LookupTag(&second));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), component.ScannedReports());
    // Requests still queued go with the schedule: their leaves may be gone by the next start.
    EXPECT_EQ(0, channel.GetQueuedScanRequestCount());
    // A second stop adds no report, because the schedule is already empty.
    channel.StopScanThreads();
    EXPECT_EQ(4u, component.ScannedReports().size());
}

TEST_F(DeviceChannelTest, NewEntryIsRefreshedOutsideTheChannelLock)
{
    // Step 0 keeps the clock at 5000, so the refreshed cache time must equal exactly 5000.
    CSteppingTimeSource time(5000, 0);
    CScopedTestClock clock(&time);
    leaf.m_deviceValue = GoodValue(3);
    bool lockFree = false;
    class CProbeLeaf : public CScriptedLeaf
    {
    public:
        CProbeLeaf(CQELDeviceChannel& channel, bool& lockFree) : m_channel(channel), m_lockFree(lockFree) {}
        void ReadDevice(CVTQ& vtq, HRESULT& result) override
        {
            // Another thread must get the channel lock while the leaf is read.
            auto other = std::async(std::launch::async, [this] { return m_channel.GetScannedLeafCount(); });
            // If the refresh held the channel lock while reading the leaf, the other thread's
            // GetScannedLeafCount would block and this wait would time out after two seconds.
            m_lockFree = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
            CScriptedLeaf::ReadDevice(vtq, result);
            if (!m_lockFree)
                other.wait();
        }
        CQELDeviceChannel& m_channel;
        bool& m_lockFree;
    } probe(channel, lockFree);
    // The refresh flag is left at its default, so applying this entry reads the probe once even
    // though it has no rate.
    channel.QueueScanRequest(&probe, ScanRateNone);
    channel.ManageAll();

    EXPECT_EQ(1, probe.m_reads.load());
    EXPECT_TRUE(lockFree);
    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT cacheResult = E_FAIL;
    probe.GetCache(cacheTime, cache, cacheResult);
    EXPECT_EQ(5000, cacheTime);
    channel.StopScanThreads();
}

// The broken leaf's tag creation fails, so its entry is skipped while the other leaf's entry is
// still applied, and one error is reported.
TEST_F(DeviceChannelTest, FailingEntryIsSkippedAndTheOthersApplied)
{
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    channel.SetRefreshFlag(false);
    CScriptedLeaf broken("Broken");
    broken.m_failCreateTag = true;
    channel.QueueScanRequest(&broken, 1000);
    channel.QueueScanRequest(&leaf, 1000);
    channel.ManageAll();

    EXPECT_EQ(nullptr, channel.LookupTag(&broken));
    ASSERT_NE(nullptr, channel.LookupTag(&leaf));
    EXPECT_EQ(1, channel.GetScannedLeafCount());
    ASSERT_EQ(1u, sink.GetSurvivedReports().size());
    // The fixture's channel has an empty name, which leaves two spaces in the report's source.
    EXPECT_EQ("Channel  scan management", sink.GetSurvivedReports()[0].first);
    EXPECT_EQ("No schedule entry.", sink.GetSurvivedReports()[0].second);
    channel.StopScanThreads();
}

TEST_F(DeviceChannelTest, PauseAndResumeToggleOnce)
{
    // Pausing is a flag, not a count: one Resume undoes two Pause calls, and the next read
    // succeeds.
    channel.Pause();
    channel.Pause();
    EXPECT_TRUE(channel.IsPaused());
    channel.Resume();
    EXPECT_FALSE(channel.IsPaused());
    CVTQ vtq;
    HRESULT result = S_OK;
    channel.ReadLeaf(&leaf, vtq, &result);
    EXPECT_EQ(S_OK, result);
}
}

namespace
{
// A plain leaf whose lock a client thread can hold, as the leaf does while it calls its
// channel.
class CLockableLeaf : public CQELLeaf
{
public:
    // Exposes the leaf's lock, so a client thread can hold it around channel calls.
    explicit CLockableLeaf(LPCSTR name) : CQELLeaf(name) {}
    using CQELLeaf::GetLock;
};

// Eight leaves run on two channels, one of each kind, each with its IO and scan threads running.
// Client c owns leaves 2c and 2c+1, and its second index always selects the same channel, so each
// leaf stays on one channel.
TEST(DeviceChannelThreads, ClientsSchedulingWhileAllThreadsRunNeitherDeadlockNorLoseCounts)
{
    CRecordingErrorSink sink;
    CChannelTestComponent component;
    CFakeGroup group(&component);
    CQELScanningDeviceChannel scanning("Scanning");
    CQELDeviceChannel refreshing;
    std::vector<CQELDeviceChannel*> channels = {&scanning, &refreshing};
    std::vector<std::unique_ptr<CLockableLeaf>> leaves;
    for (int index = 0; index < 8; ++index)
        leaves.push_back(std::make_unique<CLockableLeaf>(("Leaf" + std::to_string(index)).c_str()));
    for (CQELDeviceChannel* channel : channels)
    {
        channel->SetChannelComponent(&component);
        channel->Connect();
        channel->StartScanThreads();
    }

    // Each client owns two leaves and cycles them through activation, rates, reads and
    // deactivation on both channels, holding the leaf's lock as the leaf does.
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int client = 0; client < 4; ++client)
        clients.emplace_back([&, client] {
            while (!stop.load())
                for (int own = 0; own < 2; ++own)
                {
                    CLockableLeaf& leaf = *leaves[client * 2 + own];
                    CQELDeviceChannel& channel = *channels[own];
                    {
                        // Activation and rate updates happen under the leaf's lock, so the
                        // channel's own lock is taken while a leaf lock is held, alongside the
                        // channel threads.
                        CSynCriticalSectionLock lock(&leaf.GetLock());
                        channel.ActivateLeaf(&leaf);
                        channel.UpdateLeafRate(&leaf);
                    }
                    // The read is posted with no leaf lock held, and the one-millisecond sleep
                    // lets the IO thread overlap with the next scheduling call.
                    CIORequest request = ReadRequest(group, 1, &leaf);
                    channel.PostRequest(request);
                    Sleep(1);
                    CSynCriticalSectionLock lock(&leaf.GetLock());
                    channel.DeactivateLeaf(&leaf);
                }
        });
    Sleep(400);
    stop = true;
    for (std::thread& client : clients)
        client.join();

    // The last deactivations are applied by the running scan management.
    for (CQELDeviceChannel* channel : channels)
    {
        // Both queues must drain through the running threads before the stop, since a stop drops
        // queued scan requests.
        EXPECT_TRUE(WaitUntil([&] { return channel->GetQueuedScanRequestCount() == 0; }));
        EXPECT_TRUE(WaitUntil([&] { return channel->GetQueuedRequestCount() == 0; }));
        Sleep(100);
        channel->StopScanThreads();
        channel->Disconnect();
        // Zero counts after the stop show that each activation was matched by a deactivation and
        // that the scanned entries were removed.
        EXPECT_EQ(0, channel->GetActiveLeafCount());
        EXPECT_EQ(0, channel->GetScannedLeafCount());
    }
    // At least one answered read shows the IO threads served requests during the load, while no
    // error was reported at all.
    EXPECT_GT(group.ResponseCount(), 0u);
    EXPECT_TRUE(sink.GetSurvivedReports().empty());
    EXPECT_TRUE(sink.GetReports().empty());
}
}
