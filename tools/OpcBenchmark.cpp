// OpcBenchmark.exe: cross-process round trips per second of IOPCSyncIO::Read with 1 and
// with 100 items, and of IOPCServer::GetStatus. Not a test: it prints numbers.
//   OpcBenchmark.exe <progid|{clsid}> [seconds per measurement] [item ID]
// With an item ID the group holds 100 items of that ID; without one it reads server
// handles 1..100 directly (the shape test server answers any handle).
//   OpcBenchmark.exe <progid|{clsid}> --browse <branch item ID>
// lists every leaf below the branch with IOPCBrowse (into each child branch) and with
// flat BrowseOPCItemIDs and prints leaves per second (tools/browse_benchmark.py runs it
// on the fixture server's generated leaves).
//   OpcBenchmark.exe <fixture progid> --floor <shape progid> [seconds per size]
// Cache reads of 1, 100, 1,000 and 10,000 items Bench.1.. of the fixture server (active
// group, rate 1 h), in turns with reads of the same handles' values from the shape
// server, which answers them without any server core: the floor of the COM path. Prints
// ms per call of both and their ratio.
#include "foundation/com/MultithreadedApartment.h"
#include "idl/OpcError.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcbenchmark/BrowseBenchmark.h"
#include "tools/opcclient/OpcConnection.h"
#include "tools/opcclient/OpcText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr DWORD ManyItems = 100;
constexpr double DefaultSeconds = 3.0;

// Owns the item states a Read returns: the array and the VARIANT in each entry.
class CItemStates
{
public:
    CItemStates() = default;
    CItemStates(const CItemStates&) = delete;
    CItemStates& operator=(const CItemStates&) = delete;
    ~CItemStates()
    {
        for (DWORD i = 0; m_states && i < m_count; ++i)
            VariantClear(&m_states[i].vDataValue);
    }

    OPCITEMSTATE** Out() { return &m_states; }
    const OPCITEMSTATE& operator[](DWORD index) const { return m_states.Get()[index]; }
    void Own(DWORD count) { m_count = count; }

private:
    CComTaskMemPtr<OPCITEMSTATE> m_states;
    DWORD m_count = 0;
};

// Calls `call` for `seconds` and prints calls per second; stops at the first failure.
bool Measure(const char* what, double seconds, const std::function<HRESULT()>& call)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    unsigned long calls = 0;
    while (Clock::now() < end) {
        HRESULT hr = call();
        if (FAILED(hr)) {
            std::printf("error: %s: %s\n", what, COpcText::HResult(hr).c_str());
            return false;
        }
        ++calls;
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %.0f round trips/s (%lu calls in %.2f s)\n", what, calls / elapsed, calls, elapsed);
    return true;
}


int Fail(const char* step, HRESULT hr)
{
    std::printf("error: %s: %s\n", step, COpcText::HResult(hr).c_str());
    return 1;
}

constexpr DWORD BenchItems = 10000;
constexpr DWORD HourRate = 3600000;
constexpr int TurnsPerSize = 10;
constexpr DWORD CacheFillMilliseconds = 30000;

// One side of the floor comparison: a group's IOPCSyncIO and the handles it reads.
struct CReadSide
{
    CComPtr<IOPCItemMgt> group;
    CComPtr<IOPCSyncIO> io;
    OPCHANDLE groupHandle = 0;
    std::vector<OPCHANDLE> handles;

    HRESULT Open(IOPCServer* server, BOOL active, DWORD rate)
    {
        DWORD revised = 0;
        HRESULT hr = server->AddGroup(L"floor benchmark", active, rate, 1, nullptr, nullptr, LOCALE_SYSTEM_DEFAULT,
                                      &groupHandle, &revised, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group));
        return FAILED(hr) ? hr : group.QueryInterface(IID_IOPCSyncIO, &io);
    }

    // The qualities of a cache read of `count` items; a failed call fails.
    HRESULT Read(DWORD count, std::vector<WORD>* qualities = nullptr, std::vector<VARTYPE>* types = nullptr)
    {
        CItemStates states;
        CComTaskMemPtr<HRESULT> errors;
        HRESULT hr = io->Read(OPC_DS_CACHE, count, handles.data(), states.Out(), &errors);
        states.Own(SUCCEEDED(hr) ? count : 0);
        for (DWORD i = 0; SUCCEEDED(hr) && i < count && (qualities || types); ++i) {
            if (qualities)
                qualities->push_back(states[i].wQuality);
            if (types)
                types->push_back(states[i].vDataValue.vt);
        }
        return hr;
    }
};

// The fixture's Bench items, added to an active group whose scan fills their cache once.
HRESULT AddBenchItems(CReadSide& side)
{
    std::vector<std::wstring> ids;
    std::vector<OPCITEMDEF> defs(BenchItems);
    for (DWORD i = 0; i < BenchItems; ++i)
        ids.push_back(L"Bench." + std::to_wstring(i + 1));
    for (DWORD i = 0; i < BenchItems; ++i) {
        defs[i].szAccessPath = const_cast<LPWSTR>(L"");
        defs[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
        defs[i].bActive = TRUE;
        defs[i].hClient = i + 1;
    }
    CComTaskMemPtr<OPCITEMRESULT> results;
    CComTaskMemPtr<HRESULT> errors;
    HRESULT hr = side.group->AddItems(BenchItems, defs.data(), &results, &errors);
    if (hr != S_OK)
        return FAILED(hr) ? hr : errors[0];
    for (DWORD i = 0; i < BenchItems; ++i) {
        CComTaskMemPtr<BYTE> blob(results[i].pBlob);
        side.handles.push_back(results[i].hServer);
    }
    // Wait for the first scan: every item good in the cache.
    for (DWORD waited = 0; waited < CacheFillMilliseconds; waited += 100) {
        std::vector<WORD> qualities;
        hr = side.Read(BenchItems, &qualities);
        if (FAILED(hr))
            return hr;
        if (std::all_of(qualities.begin(), qualities.end(), [](WORD q) { return q == OPC_QUALITY_GOOD; }))
            return S_OK;
        Sleep(100);
    }
    return RPC_E_TIMEOUT;
}

// Seconds spent on `calls` reads of `count` items.
double TimeReads(CReadSide& side, DWORD count, unsigned long calls, HRESULT& hr)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (unsigned long i = 0; i < calls && SUCCEEDED(hr); ++i)
        hr = side.Read(count);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Floor(const char* fixtureName, const char* shapeName, double seconds)
{
    COpcConnection fixture, shape;
    std::string step;
    HRESULT hr = fixture.Connect(fixtureName, step);
    if (FAILED(hr))
        return Fail(step.c_str(), hr);
    hr = shape.Connect(shapeName, step);
    if (FAILED(hr))
        return Fail(step.c_str(), hr);
    CReadSide server, floor;
    if (FAILED(hr = server.Open(fixture.Server(), TRUE, HourRate)))
        return Fail("AddGroup (server)", hr);
    if (FAILED(hr = AddBenchItems(server)))
        return Fail("AddItems Bench.1..", hr);
    if (FAILED(hr = floor.Open(shape.Server(), FALSE, HourRate)))
        return Fail("AddGroup (floor)", hr);
    for (DWORD i = 1; i <= BenchItems; ++i)
        floor.handles.push_back(i);

    std::vector<VARTYPE> serverTypes, floorTypes;
    server.Read(BenchItems, nullptr, &serverTypes);
    floor.Read(BenchItems, nullptr, &floorTypes);
    std::printf("payload: %s\n", serverTypes == floorTypes ? "same value types" : "value types differ");

    for (DWORD count : {DWORD(1), DWORD(100), DWORD(1000), BenchItems}) {
        // Calls per turn from one probe of the server side, so both sides make as many.
        HRESULT probe = S_OK;
        const double once = std::max(TimeReads(server, count, 3, probe) / 3, 1e-6);
        const unsigned long calls = std::max(1ul, static_cast<unsigned long>(seconds / TurnsPerSize / once));
        double serverSeconds = 0, floorSeconds = 0;
        for (int turn = 0; turn < TurnsPerSize && SUCCEEDED(hr); ++turn) {
            serverSeconds += TimeReads(server, count, calls, hr);
            floorSeconds += TimeReads(floor, count, calls, hr);
        }
        if (FAILED(hr) || FAILED(probe))
            return Fail("IOPCSyncIO::Read", FAILED(hr) ? hr : probe);
        const double total = static_cast<double>(calls) * TurnsPerSize;
        const double serverMs = serverSeconds * 1000 / total, floorMs = floorSeconds * 1000 / total;
        std::printf("%5lu items: server %.4f ms/call, floor %.4f ms/call, ratio %.2f (%.0f calls each)\n",
                    static_cast<unsigned long>(count), serverMs, floorMs, serverMs / floorMs, total);
    }
    server.group.Release();
    server.io.Release();
    fixture.Server()->RemoveGroup(server.groupHandle, TRUE);
    floor.group.Release();
    floor.io.Release();
    shape.Server()->RemoveGroup(floor.groupHandle, TRUE);
    return 0;
}

// The server handles to read: 100 items of one ID added to the group, or 1..100.
HRESULT Handles(IOPCItemMgt* group, const char* itemId, std::vector<OPCHANDLE>& handles)
{
    handles.clear();
    if (!itemId) {
        for (DWORD i = 1; i <= ManyItems; ++i)
            handles.push_back(i);
        return S_OK;
    }
    std::wstring id = COpcText::Wide(itemId);
    std::vector<OPCITEMDEF> defs(ManyItems);
    for (DWORD i = 0; i < ManyItems; ++i) {
        defs[i].szAccessPath = const_cast<LPWSTR>(L"");
        defs[i].szItemID = const_cast<LPWSTR>(id.c_str());
        defs[i].bActive = TRUE;
        defs[i].hClient = i;
    }
    CComTaskMemPtr<OPCITEMRESULT> results;
    CComTaskMemPtr<HRESULT> errors;
    HRESULT hr = group->AddItems(ManyItems, defs.data(), &results, &errors);
    if (FAILED(hr))
        return hr;
    for (DWORD i = 0; i < ManyItems; ++i) {
        CComTaskMemPtr<BYTE> blob(results[i].pBlob);
        if (SUCCEEDED(errors[i]))
            handles.push_back(results[i].hServer);
    }
    return handles.size() == ManyItems ? S_OK : errors[0];
}
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::printf("usage: OpcBenchmark.exe <progid|{clsid}> [seconds per measurement] [item ID]\n"
                    "       OpcBenchmark.exe <fixture progid> --floor <shape progid> [seconds per size]\n"
                    "       OpcBenchmark.exe <progid> --browse <branch item ID>\n");
        return 2;
    }
    const bool floor = argc > 3 && std::strcmp(argv[2], "--floor") == 0;
    const int secondsArgument = floor ? 4 : 2;
    double seconds = argc > secondsArgument ? std::atof(argv[secondsArgument]) : DefaultSeconds;
    if (seconds <= 0)
        seconds = DefaultSeconds;
    CMultithreadedApartment com;
    if (FAILED(com.GetResult()))
        return Fail("CoInitializeEx", com.GetResult());
    if (floor)
        return Floor(argv[1], argv[3], seconds);
    COpcConnection connection;
    std::string step;
    HRESULT hr = connection.Connect(argv[1], step);
    if (FAILED(hr))
        return Fail(step.c_str(), hr);
    if (argc > 3 && std::strcmp(argv[2], "--browse") == 0)
        return RunBrowseBenchmark(connection.Server(), COpcText::Wide(argv[3]).c_str());

    OPCHANDLE hGroup = 0;
    DWORD revised = 0;
    CComPtr<IOPCItemMgt> group;
    hr = connection.Server()->AddGroup(L"benchmark", FALSE, 1000, 1, nullptr, nullptr, LOCALE_SYSTEM_DEFAULT, &hGroup,
                                       &revised, IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group));
    if (FAILED(hr))
        return Fail("AddGroup", hr);
    CComPtr<IOPCSyncIO> io;
    hr = group.QueryInterface(IID_IOPCSyncIO, &io);
    if (FAILED(hr))
        return Fail("QueryInterface(IOPCSyncIO)", hr);
    std::vector<OPCHANDLE> handles;
    hr = Handles(group, argc > 3 ? argv[3] : nullptr, handles);
    if (FAILED(hr))
        return Fail("AddItems", hr);

    auto read = [&](DWORD count) {
        return [&, count] {
            CItemStates states;
            CComTaskMemPtr<HRESULT> errors;
            HRESULT result = io->Read(OPC_DS_CACHE, count, handles.data(), states.Out(), &errors);
            states.Own(SUCCEEDED(result) ? count : 0);
            return result;
        };
    };
    bool ok = Measure("GetStatus", seconds, [&] {
        CComTaskMemPtr<OPCSERVERSTATUS> status;
        HRESULT result = connection.Server()->GetStatus(&status);
        CComTaskMemPtr<WCHAR> vendor(status ? status->szVendorInfo : nullptr);
        return result;
    });
    ok = ok && Measure("IOPCSyncIO::Read, 1 item", seconds, read(1));
    ok = ok && Measure("IOPCSyncIO::Read, 100 items", seconds, read(ManyItems));
    group.Release();
    connection.Server()->RemoveGroup(hGroup, TRUE);
    return ok ? 0 : 1;
}
