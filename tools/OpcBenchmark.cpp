// OpcBenchmark.exe: cross-process round trips per second of IOPCSyncIO::Read with 1 and
// with 100 items, and of IOPCServer::GetStatus. Not a test: it prints numbers.
//   OpcBenchmark.exe <progid|{clsid}> [seconds per measurement] [item ID]
// With an item ID the group holds 100 items of that ID; without one it reads server
// handles 1..100 directly (the shape test server answers any handle).
//   OpcBenchmark.exe <progid|{clsid}> --browse <branch item ID>
// lists the branch with IOPCBrowse and flat BrowseOPCItemIDs and prints leaves per
// second (tools/browse_benchmark.py runs it on the fixture server's generated leaves).
#include "foundation/com/MultithreadedApartment.h"
#include "idl/OpcError.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcbenchmark/BrowseBenchmark.h"
#include "tools/opcclient/OpcConnection.h"
#include "tools/opcclient/OpcText.h"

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
        std::printf("usage: OpcBenchmark.exe <progid|{clsid}> [seconds per measurement] [item ID]\n");
        return 2;
    }
    double seconds = argc > 2 ? std::atof(argv[2]) : DefaultSeconds;
    if (seconds <= 0)
        seconds = DefaultSeconds;
    CMultithreadedApartment com;
    if (FAILED(com.GetResult()))
        return Fail("CoInitializeEx", com.GetResult());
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
