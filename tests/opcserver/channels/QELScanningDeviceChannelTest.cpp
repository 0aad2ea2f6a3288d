#include "opcserver/channels/QELScanningDeviceChannel.h"

#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELTag.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class CTestScanningChannel : public CQELScanningDeviceChannel
{
public:
    CTestScanningChannel() : CQELScanningDeviceChannel("Meters") {}
    using CQELDeviceChannel::QueueScanRequest;

    // Applies rates at once, as the scan-management cycle would.
    void Schedule(CQELLeaf* leaf, DWORD rate)
    {
        CScanRequestBatch batch;
        batch.SetAt(leaf, rate);
        ApplyScanRequests(batch);
    }
    bool WasWoken() { return GetWakeEvent().Wait(0) == WAIT_OBJECT_0; }
};

class ScanningChannelTest : public testing::Test
{
protected:
    ScanningChannelTest() { channel.SetChannelComponent(&component); }
    ~ScanningChannelTest() override
    {
        channel.StopScanThreads();
        channel.Disconnect();
    }

    LONGLONG LastScan(CQELLeaf& scanned) { return channel.LookupTag(&scanned)->GetLastScanTime(); }

    CChannelTestComponent component;
    CTestScanningChannel channel;
    CScriptedLeaf leaf;
};

TEST_F(ScanningChannelTest, NamedChannelReadsNothingBackOnItsOwn)
{
    EXPECT_STREQ("Meters", channel.GetName());
    EXPECT_FALSE(channel.GetRefreshFlag());
    EXPECT_EQ(NeverDueTime, channel.GetNextDueTime());
    CSteppingTimeSource time(0, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 1000);
    EXPECT_EQ(0, leaf.m_reads.load());
}

TEST_F(ScanningChannelTest, ScansAtOnceThenEveryRateFromCollection)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 1000);
    EXPECT_EQ(0, channel.GetNextDueTime());

    channel.PeriodicScanOnce();
    EXPECT_EQ(1, leaf.m_reads.load());
    EXPECT_EQ(10000, LastScan(leaf));
    EXPECT_EQ(11000, channel.GetNextDueTime());

    // Just before the due time the cycle waits, stepping the clock, until it is due.
    time.m_tick = 10990;
    time.m_step = 3;
    channel.PeriodicScanOnce();
    EXPECT_EQ(2, leaf.m_reads.load());
    const LONGLONG collected = LastScan(leaf);
    EXPECT_GE(collected, 11000);
    EXPECT_LT(collected, 11020);
    EXPECT_EQ(collected + 1000, channel.GetNextDueTime());

    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT result = E_FAIL;
    leaf.GetCache(cacheTime, cache, result);
    EXPECT_GE(cacheTime, collected);
    EXPECT_EQ(S_OK, result);
}

TEST_F(ScanningChannelTest, EntryWithoutRateIsNeverScanned)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, ScanRateNone);
    EXPECT_EQ(NeverDueTime, channel.GetNextDueTime());
    const ULONGLONG started = GetTickCount64();
    channel.PeriodicScanOnce();
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 1000u);
    EXPECT_EQ(0, leaf.m_reads.load());
}

TEST_F(ScanningChannelTest, EarlierEntryWakesTheThreadALaterRateDoesNot)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 200);
    channel.PeriodicScanOnce();
    EXPECT_EQ(10200, channel.GetNextDueTime());
    channel.WasWoken();

    channel.Schedule(&leaf, 5000);
    EXPECT_EQ(15000, channel.GetNextDueTime());
    EXPECT_FALSE(channel.WasWoken());

    CScriptedLeaf second("Second");
    channel.Schedule(&second, 200);
    EXPECT_EQ(0, channel.GetNextDueTime());
    EXPECT_TRUE(channel.WasWoken());
}

TEST_F(ScanningChannelTest, NewEntryWakesTheRunningThread)
{
    channel.Schedule(&leaf, 5000);
    channel.StartScanThreads();
    ASSERT_TRUE(WaitUntil([&] { return leaf.m_reads.load() == 1; }));
    Sleep(50);
    CScriptedLeaf second("Second");
    const ULONGLONG added = GetTickCount64();
    channel.Schedule(&second, 200);
    ASSERT_TRUE(WaitUntil([&] { return second.m_reads.load() == 1; }));
    EXPECT_LT(GetTickCount64() - added, 150u);
    EXPECT_EQ(1, leaf.m_reads.load());
    channel.StopScanThreads();
}

TEST_F(ScanningChannelTest, RunningThreadScansAtTheRate)
{
    channel.Schedule(&leaf, 100);
    channel.StartScanThreads();
    Sleep(560);
    channel.StopScanThreads();
    EXPECT_GE(leaf.m_reads.load(), 4);
    EXPECT_LE(leaf.m_reads.load(), 8);
}

TEST_F(ScanningChannelTest, RestartMakesAnEmptyPassThatClearsTheNextDueTime)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 1000);
    channel.PeriodicScanOnce();
    channel.StopScanThreads();
    EXPECT_EQ(0, channel.GetScannedLeafCount());
    EXPECT_EQ(11000, channel.GetNextDueTime());

    time.m_tick = 11000;
    channel.PeriodicScanOnce();
    EXPECT_EQ(NeverDueTime, channel.GetNextDueTime());
    EXPECT_EQ(1, leaf.m_reads.load());
}

TEST_F(ScanningChannelTest, FailedScanCachesABadRecordAndTheOthersGoOn)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    CRecordingErrorSink sink;
    CScriptedLeaf second("Second");
    leaf.UpdateCache(1, GoodValue(9), S_OK);
    leaf.m_failRead = true;
    second.m_deviceValue = GoodValue(4);
    channel.Schedule(&leaf, 1000);
    channel.Schedule(&second, 1000);
    channel.PeriodicScanOnce();

    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT result = S_OK;
    leaf.GetCache(cacheTime, cache, result);
    EXPECT_EQ(10000, cacheTime);
    EXPECT_EQ(E_FAIL, result);
    EXPECT_EQ(0, cache.GetQuality());
    EXPECT_EQ(VT_EMPTY, cache.GetValue().vt);
    second.GetCache(cacheTime, cache, result);
    EXPECT_EQ(4, cache.GetValue().lVal);
    ASSERT_EQ(1u, sink.GetSurvivedReports().size());
    EXPECT_EQ("Channel Meters periodic scan", sink.GetSurvivedReports()[0].first);
    EXPECT_EQ("Meter answer unreadable.", sink.GetSurvivedReports()[0].second);
    EXPECT_EQ(11000, channel.GetNextDueTime());
}

TEST_F(ScanningChannelTest, PauseSleepsTheScanAndRefusesReads)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Pause();
    channel.Schedule(&leaf, 1000);
    channel.PeriodicScanOnce();
    EXPECT_EQ(0, leaf.m_reads.load());
    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT result = S_OK;
    leaf.GetCache(cacheTime, cache, result);
    EXPECT_EQ(PausedReadQuality, cache.GetQuality());
    channel.Resume();
    EXPECT_FALSE(channel.IsPaused());
}

// The component is its own scanning channel "$$Component", beside its address space.
class COwnChannelComponent : public CChannelTestComponent, public CQELAddressSpace, public CQELScanningDeviceChannel
{
public:
    COwnChannelComponent()
    {
        SetName(ComponentChannelName);
        SetChannelComponent(this);
    }
};

TEST(OwnChannel, ComponentServesAsItsOwnScanningChannel)
{
    CSteppingTimeSource time(100, 0);
    CScopedTestClock clock(&time);
    COwnChannelComponent component;
    CFakeGroup group(&component);
    CScriptedLeaf leaf;
    leaf.m_deviceValue = GoodValue(6);

    component.ActivateLeaf(&leaf);
    component.ScanManagementOnce();
    CIORequest request = ReadRequest(group, 1, &leaf);
    component.PostRequest(request);
    component.ProcessIOOnce();

    EXPECT_EQ(std::vector<int>{0}, component.ActiveReports());
    EXPECT_EQ(std::vector<int>{0}, component.ScannedReports());
    ASSERT_EQ(1u, group.ResponseCount());
    EXPECT_EQ(6, group.Responses()[0].GetVTQ().GetValue().lVal);
    component.DeactivateLeaf(&leaf);
    component.ScanManagementOnce();
    EXPECT_EQ(0, component.GetScannedLeafCount());
}
}
