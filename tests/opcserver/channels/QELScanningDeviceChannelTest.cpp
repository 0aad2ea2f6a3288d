/*
 * Tests the scanning channel, which scans its entries periodically from collection instead of
 * refreshing them when they are applied. Most tests call PeriodicScanOnce directly under a
 * stepping test clock and check next due times and last scan times. Other tests run the real
 * thread on the real clock to check waking, rate and stopping. CTestScanningChannel applies
 * one-entry batches directly, bypassing the queue, and can poll its wake event. The last test
 * starts a real component whose own channel serves a configured leaf end to end.
 */
#include "opcserver/channels/QELScanningDeviceChannel.h"

#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELTag.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/IdleServer.h"
#include "tests/opcserver/runtime/StartedComponentFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// How long a stop may take before the test calls it stuck; it takes milliseconds.
constexpr DWORD StopBound = 10000;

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
    // Wait(0) only polls the event and never blocks.
    bool WasWoken() { return GetWakeEvent().Wait(0) == WAIT_OBJECT_0; }
};

class ScanningChannelTest : public testing::Test
{
protected:
    ScanningChannelTest() { channel.SetChannelComponent(&component); }
    // Threads are stopped before the disconnect, so no scan is under way when the channel leaves
    // its device.
    ~ScanningChannelTest() override
    {
        channel.StopScanThreads();
        channel.Disconnect();
    }

    // Assumes the leaf has a tag and does not check for null.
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
    // With refresh off, applying an entry does not read the leaf, even with a rate.
    channel.Schedule(&leaf, 1000);
    EXPECT_EQ(0, leaf.m_reads.load());
}

TEST_F(ScanningChannelTest, ScansAtOnceThenEveryRateFromCollection)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 1000);
    // A new entry is due at once, shown as next due time 0.
    EXPECT_EQ(0, channel.GetNextDueTime());

    channel.PeriodicScanOnce();
    EXPECT_EQ(1, leaf.m_reads.load());
    EXPECT_EQ(10000, LastScan(leaf));
    // The next due time is the collection time plus the rate: 10000 + 1000 = 11000.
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
    // The idle wait is measured with the real GetTickCount64, because the test clock stands still.
    const ULONGLONG started = GetTickCount64();
    channel.PeriodicScanOnce();
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_GE(took, 400u);
    EXPECT_LT(took, 1000u);
    EXPECT_EQ(0, leaf.m_reads.load());
}

// A rate of 200 gives 10200. Changing the same leaf to 5000 moves the due time later, to 15000,
// without a wake. A new entry is due at once, 0, and sets the wake event.
TEST_F(ScanningChannelTest, EarlierEntryWakesTheThreadALaterRateDoesNot)
{
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 200);
    channel.PeriodicScanOnce();
    EXPECT_EQ(10200, channel.GetNextDueTime());
    // Discards the wake left by the first Schedule, so the next check sees only the rate change.
    channel.WasWoken();

    channel.Schedule(&leaf, 5000);
    EXPECT_EQ(15000, channel.GetNextDueTime());
    EXPECT_FALSE(channel.WasWoken());

    CScriptedLeaf second("Second");
    channel.Schedule(&second, 200);
    EXPECT_EQ(0, channel.GetNextDueTime());
    EXPECT_TRUE(channel.WasWoken());
}

// Runs on the real clock: the second entry is read within 150 ms, long before the first leaf's
// next 5000 ms scan, so the wake cut the wait short.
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

// At a rate of 100 over 560 ms, the first scan is at once and the others follow about every 100
// ms, close to six reads; the bounds allow for thread timing.
TEST_F(ScanningChannelTest, RunningThreadScansAtTheRate)
{
    channel.Schedule(&leaf, 100);
    channel.StartScanThreads();
    Sleep(560);
    channel.StopScanThreads();
    EXPECT_GE(leaf.m_reads.load(), 4);
    EXPECT_LE(leaf.m_reads.load(), 8);
}

// All three are due at once and each read takes 300 ms. A rate of 60000 keeps them from coming due
// again during the test.
TEST_F(ScanningChannelTest, StopWaitsForTheLeafUnderWayOnly)
{
    CScriptedLeaf second("Second");
    CScriptedLeaf third("Third");
    const auto reads = [&] { return leaf.m_reads.load() + second.m_reads.load() + third.m_reads.load(); };
    for (CScriptedLeaf* each : {&leaf, &second, &third})
    {
        each->m_readDelay = 300;
        channel.Schedule(each, 60000);
    }
    channel.StartScanThreads();
    ASSERT_TRUE(WaitUntil([&] { return reads() == 1; }));
    channel.StopScanThreads();
    // All three were due in one pass; the stop waited for the first read only.
    EXPECT_EQ(1, reads());
}

TEST_F(ScanningChannelTest, StopEndsTheWaitForADueTimeTheClockHasNotReached)
{
    // The clock stands still short of the next due time: only the stop can end the wait.
    CSteppingTimeSource time(10000, 0);
    CScopedTestClock clock(&time);
    channel.Schedule(&leaf, 200);
    channel.StartScanThreads();
    ASSERT_TRUE(WaitUntil([&] { return leaf.m_reads.load() == 1; }));
    EXPECT_EQ(10200, channel.GetNextDueTime());
    // The stop runs on its own thread, so a stop that never ends shows as a failed wait bounded by
    // StopBound instead of a hung test.
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        channel.StopScanThreads();
        stopped = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return stopped.load(); }, StopBound))
        << "the stop still waits for the periodic-scan thread, which waits for the clock";
    // The due time comes, so that a stop still waiting ends and the test with it.
    time.m_tick = 10200;
    stopping.join();
    EXPECT_EQ(1, leaf.m_reads.load()) << "nothing is read once the stop is asked";
}

// The stop empties the schedule but keeps the next due time. The following pass finds no entries,
// resets the time to NeverDueTime, and reads nothing.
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

// The earlier good cache value 9 is replaced by the failed read: E_FAIL, quality 0 and an empty
// value at clock time 10000. The second leaf is still read, and the failure does not change the
// next due time, 11000.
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

// While paused, a pass reads nothing but writes PausedReadQuality into the leaf's cache.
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

// A real component whose configuration is one scripted leaf that names no channel, so
// the leaf is served by the component's own channel "$$Component".
class COwnChannelComponent : public CQELComponent
{
public:
    COwnChannelComponent()
    {
        SetVendorName(TestVendor);
        SetServerName(TestServerName);
    }
    // Creates one leaf with canonical type VT_I4 and device value 6 and adds it to the root.
    bool ReadConfigurationFile(CString) override
    {
        m_leaf = new CScriptedLeaf("Own");
        m_leaf->SetCanonicalDataType(VT_I4);
        m_leaf->m_deviceValue = GoodValue(6);
        GetRoot()->AddLeaf(m_leaf);
        return true;
    }
    CScriptedLeaf* m_leaf = nullptr;
};

// An item that asks for its leaf to be scanned at a rate.
class CRatedItem : public CFakeItem
{
public:
    // Gives its leaf the update period passed in, which the tests use as the scan rate.
    CRatedItem(CAbstractGroup* group, DWORD rate) : CFakeItem(group), m_rate(rate) {}
    DWORD GetUpdatePeriod() const override { return m_rate; }

private:
    DWORD m_rate;
};

using OwnChannel = StartedComponentFixture<COwnChannelComponent>;

// The rated item activates the leaf on the own channel, which scans it every 100 ms. A client read
// is answered through the IO thread with value 6. Removing the item drops the active total at
// once, while the scanned total and the tag go only once scan management applies the removal.
TEST_F(OwnChannel, ComponentServesAsItsOwnScanningChannel)
{
    CScriptedLeaf& leaf = *m_component->m_leaf;
    CQELScanningDeviceChannel& own = m_component->GetOwnChannel();
    CAbstractDeviceChannel* found = nullptr;
    ASSERT_TRUE(m_component->LookupChannel(ComponentChannelName, found));
    EXPECT_EQ(static_cast<CAbstractDeviceChannel*>(&own), found);
    CIdleServer server;
    m_component->RegisterServer(&server);
    CFakeGroup group(m_component);
    m_component->RegisterGroup(&group);

    // The leaf's first item activates it on the own channel, which scans it at the rate.
    CRatedItem item(&group, 100);
    leaf.AddItem(&item);
    ASSERT_TRUE(WaitUntil([&] { return leaf.m_reads.load() >= 2; }));
    EXPECT_EQ(1, own.GetActiveLeafCount());
    EXPECT_EQ(1, own.GetScannedLeafCount());
    EXPECT_EQ(1, m_component->GetActiveLeafTotal());
    EXPECT_EQ(1, m_component->GetScannedLeafTotal());
    EXPECT_NE(nullptr, own.LookupTag(&leaf));

    // A client read goes through the own channel's IO thread and back to its group.
    CIORequest request = ReadRequest(group, item.GetHandle(), &leaf);
    leaf.SubmitRequest(request, true);
    ASSERT_TRUE(WaitUntil([&] { return group.ResponseCount() == 1; }));
    EXPECT_EQ(6, group.Responses()[0].GetVTQ().GetValue().lVal);
    EXPECT_EQ(S_OK, group.Responses()[0].GetResult());

    leaf.RemoveItem(&item);
    EXPECT_EQ(0, m_component->GetActiveLeafTotal());
    ASSERT_TRUE(WaitUntil([&] { return m_component->GetScannedLeafTotal() == 0; }));
    EXPECT_EQ(nullptr, own.LookupTag(&leaf));
    m_component->UnregisterGroup(&group);
    m_component->UnregisterServer(&server);
}
}
