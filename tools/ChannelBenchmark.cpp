// ChannelBenchmark.exe: what one channel costs.
// - IO: bursts of 1, 10 and 100 read requests posted at once to a connected device
//   channel whose leaf answers from its cache (no device), each burst awaited before
//   the next; prints requests per second and the latency from post to the response
//   reaching the group (mean, 99th percentile, max).
// - Scan: one collection pass of the periodic scan over 1,000 and 10,000 due schedule
//   entries (the reads themselves left out); prints the time per pass and per entry.
// - Last-server disconnect: the time from the last server's unregistration until the
//   IO threads of all 1, 10 or 50 channels of a component have ended.
// Not a test: it prints numbers. Exit code 1 when a response goes missing.
//   ChannelBenchmark.exe [seconds per IO series]
#include "opcserver/channels/QELDeviceChannel.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/runtime/QELComponent.h"
#include "opcserver/runtime/QELLeaf.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/IdleServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int BurstSizes[] = {1, 10, 100};
constexpr int ScanEntryCounts[] = {1000, 10000};
constexpr int ScanPasses = 20;
constexpr DWORD ScanRate = 1000;
constexpr double DefaultSecondsPerSeries = 2.0;
constexpr DWORD BurstTimeoutMs = 5000;
constexpr int DisconnectChannelCounts[] = {1, 10, 50};

// A group that stamps each response's arrival and wakes the waiting poster.
class CTimingGroup : public CFakeGroup
{
public:
    using CFakeGroup::CFakeGroup;

    void QueueResponse(const CIOResponse& response) override
    {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.push_back({response.GetItemIndex(), now});
        // Only the last response of a burst wakes the poster, which must not compete
        // with the IO thread while the burst is handled.
        if (m_arrivals.size() >= m_expected)
            m_arrived.notify_all();
    }

    void Expect(size_t count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_expected = count;
    }

    bool WaitForArrivals(DWORD milliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [&] { return m_arrivals.size() >= m_expected; });
    }

    std::vector<std::pair<DWORD, Clock::time_point>> TakeArrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_arrivals);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    size_t m_expected = 1;
    std::vector<std::pair<DWORD, Clock::time_point>> m_arrivals;
};

bool MeasureIO(int burst, double seconds)
{
    CChannelTestComponent component;
    CTimingGroup group(&component);
    CQELDeviceChannel channel;
    channel.SetChannelComponent(&component);
    CQELLeaf leaf("Flow");
    channel.Connect();

    std::vector<double> latencies;
    long long requests = 0;
    bool complete = true;
    const Clock::time_point start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds)
    {
        std::vector<Clock::time_point> posted(burst);
        group.Expect(static_cast<size_t>(burst));
        for (int index = 0; index < burst; ++index)
        {
            CIORequest request = ReadRequest(group, 1, &leaf, static_cast<DWORD>(index));
            posted[index] = Clock::now();
            channel.PostRequest(request);
        }
        if (!group.WaitForArrivals(BurstTimeoutMs))
        {
            complete = false;
            break;
        }
        for (const auto& arrival : group.TakeArrivals())
            latencies.push_back(
                std::chrono::duration<double, std::micro>(arrival.second - posted[arrival.first]).count());
        requests += burst;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    channel.Disconnect();
    if (!complete || latencies.empty())
    {
        std::printf("IO burst %3d: responses missing\n", burst);
        return false;
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double latency : latencies)
        sum += latency;
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    std::printf("IO burst %3d: %9.0f requests/s, latency mean %8.1f us, p99 %8.1f us, max %8.1f us\n", burst,
                static_cast<double>(requests) / elapsed, sum / static_cast<double>(latencies.size()), p99,
                latencies.back());
    return true;
}

// A scanning channel whose scan pass only collects: the reads are left out.
class CCollectOnlyChannel : public CQELScanningDeviceChannel
{
public:
    void ScanLeaves(CLeafList& leaves) override { m_collected += static_cast<long long>(leaves.GetCount()); }
    void Schedule(CScanRequestBatch& batch) { ApplyScanRequests(batch); }
    long long m_collected = 0;
};

void MeasureScanPass(int entries)
{
    // Each pass runs at a tick one rate later than the one before, so every entry is due.
    CFakeTimeSource time;
    time.m_tick = 100000;
    CScopedTestClock clock(&time);
    CChannelTestComponent component;
    CCollectOnlyChannel channel;
    channel.SetChannelComponent(&component);
    std::vector<std::unique_ptr<CQELLeaf>> leaves;
    CScanRequestBatch batch;
    for (int index = 0; index < entries; ++index)
    {
        leaves.push_back(std::make_unique<CQELLeaf>(("Tag" + std::to_string(index)).c_str()));
        batch.SetAt(leaves.back().get(), ScanRate);
    }
    channel.Schedule(batch);
    channel.PeriodicScanOnce();

    double total = 0;
    for (int pass = 0; pass < ScanPasses; ++pass)
    {
        time.m_tick += ScanRate;
        const Clock::time_point start = Clock::now();
        channel.PeriodicScanOnce();
        total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    channel.StopScanThreads();
    const double perPass = total / ScanPasses;
    std::printf("Scan pass %6d entries: %9.1f us per pass, %6.3f us per entry (%lld collected)\n", entries, perPass,
                perPass / entries, channel.m_collected);
}
// A component with the own channel and channels-1 more scanning channels.
class CBenchmarkComponent : public CQELComponent
{
public:
    explicit CBenchmarkComponent(int channels) : m_extraChannels(channels - 1) {}
    void AddOwnChannel() override
    {
        CQELComponent::AddOwnChannel();
        for (int index = 0; index < m_extraChannels; ++index)
            AddChannel(new CQELScanningDeviceChannel(("Line " + std::to_string(index)).c_str()));
    }

private:
    int m_extraChannels;
};

// The time from the last server's unregistration to every channel's IO thread ended.
void MeasureLastServerDisconnect(int channels)
{
    constexpr int Rounds = 5;
    CTestQELModule module;
    auto* component = new CBenchmarkComponent(channels);
    module.AddComponent(component);
    component->SetModule(&module);
    component->Start();
    double total = 0;
    double worst = 0;
    for (int round = 0; round < Rounds; ++round)
    {
        CIdleServer server;
        component->RegisterServer(&server);
        Sleep(50); // the IO threads are waiting for requests
        const Clock::time_point start = Clock::now();
        component->UnregisterServer(&server);
        const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += elapsed;
        worst = std::max(worst, elapsed);
    }
    component->Stop();
    component->SetModule(nullptr);
    std::printf("Last-server disconnect %2d channels: %8.1f ms mean, %8.1f ms max\n", channels, total / Rounds, worst);
}
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : DefaultSecondsPerSeries;
    bool ok = true;
    for (int burst : BurstSizes)
        ok = MeasureIO(burst, seconds > 0 ? seconds : DefaultSecondsPerSeries) && ok;
    for (int entries : ScanEntryCounts)
        MeasureScanPass(entries);
    for (int channels : DisconnectChannelCounts)
        MeasureLastServerDisconnect(channels);
    return ok ? 0 : 1;
}
