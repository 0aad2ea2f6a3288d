// SubscriptionBenchmark.exe: how fast data changes reach a client. For one group of 1,
// 100 and 10,000 items (one writable analog item ID repeated, so one write changes them
// all) at the given update rate it prints the latency from a value's cache timestamp
// (the server's component clock) to the arrival of its OnDataChange, as median, p95 and
// max over paced single writes, and callbacks/s and items/s with writes back to back.
// Not a test: it prints numbers.
//   SubscriptionBenchmark.exe <progid|{clsid}> [item ID=Analog] [rate ms=10] [seconds=3]
#include "foundation/com/MultithreadedApartment.h"
#include "platform/ComObject.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcConnection.h"
#include "tools/opcclient/OpcDataSink.h"
#include "tools/opcclient/OpcText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Main measures each group size in turn, and each size gets its own group, which is removed before
// the next size starts.
constexpr DWORD GroupSizes[] = {1, 100, 10000};
// This is how many single writes are each waited for before the next one is sent; the report shows
// how many of them got a latency.
constexpr int PacedWrites = 40;
// This is how long, in ms, to wait for the first data change and for each paced value before
// giving up.
constexpr DWORD CallbackWait = 5000;

// FILETIME counts 100 ns ticks, so the tick difference divided by 10,000 gives ms; for example,
// 25,000 ticks apart gives 2.5 ms.
double Milliseconds(const FILETIME& later, const FILETIME& earlier)
{
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return static_cast<double>(ticks(later) - ticks(earlier)) / 10000.0;
}

// Holds what Prepare creates and Measure must undo: the group, its server handle for RemoveGroup,
// the first item's handle for writes, and the connection point and cookie for Unadvise.
struct CBenchGroup
{
    CComPtr<IOPCItemMgt> group;
    OPCHANDLE serverHandle = 0;
    OPCHANDLE firstItem = 0;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
};

// Adds an active group at the requested rate, ignoring the revised rate, then count items with the
// same ID and client handles 1 to count, then advises the sink on the group's data callback point;
// the first failing step's HRESULT is returned.
HRESULT Prepare(IOPCServer* server, const std::wstring& id, DWORD count, DWORD rate, IUnknown* sink,
                CBenchGroup& bench)
{
    DWORD revised = 0;
    HRESULT hr = server->AddGroup(L"", TRUE, rate, 1, nullptr, nullptr, 0x409, &bench.serverHandle, &revised,
                                  IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&bench.group));
    if (FAILED(hr))
        return hr;
    std::vector<OPCITEMDEF> definitions(count);
    for (DWORD i = 0; i < count; ++i)
    {
        definitions[i] = OPCITEMDEF{};
        definitions[i].szItemID = const_cast<LPWSTR>(id.c_str());
        definitions[i].bActive = TRUE;
        definitions[i].hClient = i + 1;
    }
    OPCITEMRESULT* rawResults = nullptr;
    HRESULT* rawErrors = nullptr;
    hr = bench.group->AddItems(count, definitions.data(), &rawResults, &rawErrors);
    CComTaskMemPtr<OPCITEMRESULT> results(rawResults);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    // S_FALSE means some items were refused, and it is reported as E_FAIL because every item must
    // be in the group; the result arrays are freed by their holders on any return.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    // Writes go to the first item only, and since every item shares one ID, that write changes
    // them all.
    bench.firstItem = results.Get()[0].hServer;
    CComPtr<IConnectionPointContainer> container;
    hr = bench.group.QueryInterface(IID_IConnectionPointContainer, &container);
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IOPCDataCallback, &bench.point);
    if (SUCCEEDED(hr))
        hr = bench.point->Advise(sink, &bench.cookie);
    return hr;
}

// IOPCSyncIO is queried on every call, and only the call's own HRESULT is returned; the per-item
// error array is freed unread.
HRESULT Write(IOPCItemMgt* group, OPCHANDLE item, double value)
{
    CComPtr<IOPCSyncIO> io;
    HRESULT hr = group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io));
    if (FAILED(hr))
        return hr;
    CComVariant variant(value);
    HRESULT* errors = nullptr;
    hr = io->Write(1, &item, &variant, &errors);
    CoTaskMemFree(errors);
    return hr;
}

// Waits for the data change that carries the value; its latency in ms, or -1.
double WaitForValue(COpcDataSink& sink, double value)
{
    // Each poll takes at most one record within 100 ms and drops records that do not match, until
    // CallbackWait has passed; latency is the arrival time minus the first value's cache
    // timestamp.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < CallbackWait)
    {
        for (const COpcCallbackRecord& record : sink.Take(1, 100))
            if (record.method == "OnDataChange" && !record.values.empty() && record.values[0].vt == VT_R8 &&
                record.values[0].dblVal == value)
                return Milliseconds(record.arrival, record.timeStamps[0]);
    }
    return -1.0;
}

int Measure(IOPCServer* server, const std::wstring& id, DWORD count, DWORD rate, double seconds)
{
    CComObject<COpcDataSink>* sink = nullptr;
    if (FAILED(CComObject<COpcDataSink>::CreateInstance(&sink)))
        return 1;
    CComPtr<IUnknown> holder(sink->GetUnknown());
    CBenchGroup bench;
    HRESULT hr = Prepare(server, id, count, rate, sink->GetUnknown(), bench);
    if (FAILED(hr))
    {
        std::printf("error: group of %lu: %s\n", static_cast<unsigned long>(count), COpcText::HResult(hr).c_str());
        return 1;
    }
    // This wait drains that initial refresh so it is not taken as the answer to the first paced
    // write.
    sink->Take(1, CallbackWait); // the first data change carries every item
    std::vector<double> latencies;
    for (int i = 0; i < PacedWrites; ++i)
    {
        // The values cycle from 1 to 50, so the 40 writes are all distinct (1 to 40), and a late
        // callback for an earlier write cannot match a later one.
        const double value = 1.0 + (i % 50);
        if (FAILED(Write(bench.group, bench.firstItem, value)))
            break;
        const double latency = WaitForValue(*sink, value);
        if (latency >= 0.0)
            latencies.push_back(latency);
        // Waiting two update periods lets the next write fall after the update that carried this
        // one.
        Sleep(rate * 2);
    }
    std::sort(latencies.begin(), latencies.end());
    // The index is share times the count, clamped to the last element; for example, with 38
    // latencies, p95 takes index 36 (0.95 × 38 = 36.1).
    auto at = [&](double share) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(share * latencies.size()))];
    };
    std::atomic<long long> callbacks{0}, items{0};
    sink->SetPrinter([&](const COpcCallbackRecord& record) {
        ++callbacks;
        items += static_cast<long long>(record.clientHandles.size());
    });
    const DWORD start = GetTickCount();
    int writes = 0;
    // Back-to-back writes alternate 60 and 61 so that each write changes the value, and they run
    // for the given seconds.
    while (GetTickCount() - start < static_cast<DWORD>(seconds * 1000.0))
        Write(bench.group, bench.firstItem, 60.0 + (writes++ % 2));
    // Waiting three update periods lets the callbacks for the last writes be counted, and elapsed
    // includes this wait.
    Sleep(rate * 3);
    const double elapsed = (GetTickCount() - start) / 1000.0;
    std::printf("items=%-6lu rate=%lums latency ms: median=%.1f p95=%.1f max=%.1f (%zu of %d)  "
                "back to back: writes/s=%.0f callbacks/s=%.0f items/s=%.0f\n",
                static_cast<unsigned long>(count), static_cast<unsigned long>(rate), at(0.5), at(0.95),
                latencies.empty() ? 0.0 : latencies.back(), latencies.size(), PacedWrites, writes / elapsed,
                callbacks.load() / elapsed, items.load() / elapsed);
    // Unadvise comes before the group is released and removed; TRUE forces the removal.
    bench.point->Unadvise(bench.cookie);
    bench.point.Release();
    bench.group.Release();
    server->RemoveGroup(bench.serverHandle, TRUE);
    return 0;
}
}

int main(int argc, char** argv)
{
    // Unbuffered output shows each group size's line as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2)
    {
        std::printf("usage: SubscriptionBenchmark.exe <progid|{clsid}> [item ID=Analog] [rate ms=10] [seconds=3]\n");
        return 2;
    }
    const std::wstring id = COpcText::Wide(argc > 2 ? argv[2] : "Analog");
    // Base 0 means that a rate written as 0x10 is read as hex and 010 as octal.
    const DWORD rate = argc > 3 ? std::strtoul(argv[3], nullptr, 0) : 10;
    const double seconds = argc > 4 ? std::strtod(argv[4], nullptr) : 3.0;
    CMultithreadedApartment com;
    if (FAILED(com.GetResult()))
        return 1;
    COpcConnection connection;
    std::string step;
    const HRESULT hr = connection.Connect(argv[1], step);
    if (FAILED(hr))
    {
        std::printf("error: %s: %s\n", step.c_str(), COpcText::HResult(hr).c_str());
        return 1;
    }
    int result = 0;
    // A failing size sets the result to 1, but the later sizes still run.
    for (DWORD count : GroupSizes)
        result |= Measure(connection.Server(), id, count, rate, seconds);
    return result;
}
