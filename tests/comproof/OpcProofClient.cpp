// The proof client: activates the layer's test server out of process and checks each
// call shape across the process boundary.
//   OpcProofClient check      all checks; "proof: N ok, M failed"; exit 0 when all pass
//   OpcProofClient hold <s>   connects and holds the server for s seconds
//   OpcProofClient stop       sets the server's stop event
#include "ProofIds.h"
#include "ShutdownSink.h"

#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "idl/OpcError.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ComVariant.h"

#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Time-out for the shutdown callback to arrive.
constexpr DWORD CallbackTimeout = 20000;

// Totals for the whole run, raised by Check and printed by RunChecks; the check functions only add
// to them, so one failure does not stop the later checks.
int passed = 0;
int failed = 0;

// Prints one ok or FAILED line per condition; detail, usually an HRESULT or text from the server,
// is printed only on failure.
void Check(bool condition, const char* what, const std::string& detail = "")
{
    if (condition) {
        ++passed;
        std::printf("ok: %s\n", what);
    } else {
        ++failed;
        std::printf("FAILED: %s %s\n", what, detail.c_str());
    }
}

std::string Hex(HRESULT hr)
{
    char text[16];
    // Eight upper-case hex digits, e.g. E_INVALIDARG prints as 0x80070057.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string Utf8(const wchar_t* text)
{
    if (!text)
        return "(null)";
    // The size returned by the first call counts the terminator, so the string is made one byte
    // shorter; e.g. L"ab" gives length 3 and a 2-byte string.
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

ULONGLONG Ticks(const FILETIME& time)
{
    // Joins the two halves into one count of 100-nanosecond intervals, so times can be compared
    // and offset.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void CheckStatus(IOPCServer* server)
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    OPCSERVERSTATUS* raw = nullptr;
    HRESULT hr = server->GetStatus(&raw);
    // Taking ownership at once frees the structure with CoTaskMemFree on every return path; the
    // vendor string inside it is a separate allocation with its own holder.
    CComTaskMemPtr<OPCSERVERSTATUS> status(raw);
    Check(hr == S_OK && status, "GetStatus", Hex(hr));
    if (!status)
        return;
    CComTaskMemPtr<wchar_t> vendor(status->szVendorInfo);
    // 60 seconds in FILETIME units: the server's current time must lie within one minute either
    // side of the client's clock, which allows for the delay between the two processes.
    const ULONGLONG minute = 600000000ull;
    Check(Ticks(status->ftStartTime) != 0 && Ticks(status->ftStartTime) <= Ticks(status->ftCurrentTime),
          "status ftStartTime");
    Check(Ticks(status->ftCurrentTime) + minute > Ticks(now) && Ticks(status->ftCurrentTime) < Ticks(now) + minute,
          "status ftCurrentTime");
    // The test server never sets this field and returns a zeroed structure, so it must arrive as
    // zero after marshaling.
    Check(Ticks(status->ftLastUpdateTime) == 0, "status ftLastUpdateTime");
    Check(status->dwServerState == OPC_STATUS_RUNNING, "status dwServerState");
    Check(status->dwGroupCount == 0, "status dwGroupCount");
    // These expected values are the ones the test server fills in, so a mismatch points at how the
    // structure crossed the process boundary.
    Check(status->dwBandWidth == 0xFFFFFFFF, "status dwBandWidth");
    Check(status->wMajorVersion == 1 && status->wMinorVersion == 2 && status->wBuildNumber == 3,
          "status version");
    Check(vendor && std::wcscmp(vendor, ProofVendorInfo) == 0, "status szVendorInfo", Utf8(vendor));
}

// Hands the call's HRESULT back through hr and returns an empty string when the server gave no
// text.
std::wstring ErrorString(IOPCCommon* common, HRESULT code, HRESULT& hr)
{
    LPWSTR raw = nullptr;
    hr = common->GetErrorString(code, &raw);
    CComTaskMemPtr<wchar_t> text(raw);
    return text ? std::wstring(text) : std::wstring();
}

void CheckCommon(IOPCServer* server)
{
    CComPtr<IOPCCommon> common;
    HRESULT hr = server->QueryInterface(IID_IOPCCommon, reinterpret_cast<void**>(&common));
    Check(hr == S_OK, "QueryInterface IOPCCommon", Hex(hr));
    if (!common)
        return;
    std::wstring text = ErrorString(common, OPC_E_INVALIDHANDLE, hr);
    Check(hr == S_OK && text == InvalidHandleText, "GetErrorString", Utf8(text.c_str()));
    // A code the server does not know must fail with E_INVALIDARG; the returned text is discarded.
    ErrorString(common, static_cast<HRESULT>(0xC004FFFF), hr);
    Check(hr == E_INVALIDARG, "GetErrorString of an unknown code", Hex(hr));
    LPWSTR raw = nullptr;
    // The IOPCServer overload also takes a locale, which the test server ignores, so the same text
    // must come back.
    hr = server->GetErrorString(OPC_E_INVALIDHANDLE, 0x0409, &raw);
    CComTaskMemPtr<wchar_t> serverText(raw);
    Check(hr == S_OK && serverText && std::wcscmp(serverText, InvalidHandleText) == 0,
          "IOPCServer::GetErrorString");

    LCID lcid = 0;
    // Sets a locale and reads it back; the next line uses a locale outside the two the server
    // accepts.
    Check(common->SetLocaleID(0x0407) == S_OK && common->GetLocaleID(&lcid) == S_OK && lcid == 0x0407,
          "SetLocaleID and GetLocaleID");
    Check(common->SetLocaleID(0x0411) == E_INVALIDARG, "SetLocaleID of an unknown locale");
    DWORD count = 0;
    LCID* ids = nullptr;
    hr = common->QueryAvailableLocaleIDs(&count, &ids);
    CComTaskMemPtr<LCID> idHolder(ids);
    // The order matters as well as the count: the server fills the two ids in exactly this order.
    Check(hr == S_OK && count == 2 && ids && ids[0] == 0x0409 && ids[1] == 0x0407, "QueryAvailableLocaleIDs");

    // Mixes non-ASCII characters and a UTF-16 surrogate pair, to show that the wide string
    // survives the round trip unchanged.
    const wchar_t* name = L"Z\x00E4hler \x6771\x4EAC \x2713 \xD83D\xDE00";
    hr = common->SetClientName(name);
    // ClientNameEchoCode makes the server answer "client: " plus the stored name, which is how the
    // client reads the name back.
    text = ErrorString(common, ClientNameEchoCode, hr);
    Check(hr == S_OK && text == std::wstring(L"client: ") + name, "SetClientName with non-ASCII text",
          Utf8(text.c_str()));
}

void CheckSyncRead(IOPCServer* server)
{
    CComPtr<IOPCSyncIO> io;
    HRESULT hr = server->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io));
    Check(hr == S_OK, "QueryInterface IOPCSyncIO", Hex(hr));
    if (!io)
        return;
    std::vector<OPCHANDLE> handles;
    // Handles 1 to 100 are valid and the trailing 0 is invalid, 101 in all, so the call must
    // return S_FALSE with exactly one error entry.
    for (OPCHANDLE h = 1; h <= 100; ++h)
        handles.push_back(h);
    handles.push_back(0);
    OPCITEMSTATE* rawStates = nullptr;
    HRESULT* rawErrors = nullptr;
    hr = io->Read(OPC_DS_CACHE, static_cast<DWORD>(handles.size()), handles.data(), &rawStates, &rawErrors);
    CComTaskMemPtr<OPCITEMSTATE> states(rawStates);
    CComTaskMemPtr<HRESULT> errors(rawErrors);
    Check(hr == S_FALSE && states && errors, "Read of 101 items with one invalid handle", Hex(hr));
    if (!states || !errors)
        return;
    bool allRight = true;
    std::string detail;
    for (size_t i = 0; i < handles.size(); ++i) {
        OPCHANDLE h = handles[i];
        CComVariant value;
        // Attaching gives the VARIANT in the returned array to value, which clears it at the end
        // of each pass and so frees each BSTR the server allocated.
        value.Attach(&states[i].vDataValue);
        bool right;
        if (h == 0) {
            right = errors[i] == OPC_E_INVALIDHANDLE && value.vt == VT_EMPTY;
        } else {
            CComVariant expected;
            // Mirrors the server's rule: handle 4 reads VT_I4 40, handle 5 reads "value-5", handle
            // 6 reads 6.5.
            if (h % 3 == 1)
                expected = CComVariant(static_cast<long>(h * 10));
            else if (h % 3 == 2)
                expected = CComVariant((L"value-" + std::to_wstring(h)).c_str());
            else
                expected = CComVariant(h + 0.5);
            right = errors[i] == S_OK && states[i].hClient == h + 1000 && states[i].wQuality == OPC_QUALITY_GOOD &&
                    Ticks(states[i].ftTimeStamp) == 133486358450000000ull && value == expected;
        }
        // Only the first wrong index is kept as detail, so the output shows where the mismatch
        // starts.
        if (!right && allRight) {
            allRight = false;
            detail = "item " + std::to_string(i);
        }
    }
    Check(allRight, "Read item states, VARIANT values and errors", detail);
}

void CheckBrowse(IOPCServer* server)
{
    CComPtr<IOPCBrowse> browse;
    HRESULT hr = server->QueryInterface(IID_IOPCBrowse, reinterpret_cast<void**>(&browse));
    Check(hr == S_OK, "QueryInterface IOPCBrowse", Hex(hr));
    if (!browse)
        return;
    std::vector<std::wstring> names;
    std::vector<std::wstring> continuations;
    CComTaskMemPtr<wchar_t> continuation;
    bool propertiesRight = true;
    int calls = 0;
    // The proxy refuses a NULL [in, size_is] array even for 0 elements.
    DWORD noPropertyIds[1] = {0};
    do {
        BOOL more = FALSE;
        DWORD count = 0;
        OPCBROWSEELEMENT* raw = nullptr;
        // Detach hands the current continuation point to the call, which frees it and writes the
        // next one (or null) into point; Attach takes that back so the loop condition can test it.
        LPWSTR point = continuation.Detach();
        // With 2 elements per call over the server's 5, the loop makes three calls: elements 1-2
        // with "cp:2", 3-4 with "cp:4", then 5 with no continuation point.
        hr = browse->Browse(const_cast<LPWSTR>(L""), &point, 2, OPC_BROWSE_FILTER_ALL, const_cast<LPWSTR>(L""),
                            const_cast<LPWSTR>(L""), TRUE, TRUE, 0, noPropertyIds, &more, &count, &raw);
        continuation.Attach(point);
        CComTaskMemPtr<OPCBROWSEELEMENT> elements(raw);
        if (hr != S_OK)
            break;
        // A null continuation point is recorded as an empty string, which is how the last call
        // appears in the expected list.
        continuations.push_back(continuation ? continuation.Get() : L"");
        for (DWORD i = 0; i < count; ++i) {
            OPCBROWSEELEMENT& element = elements[i];
            // The name, the item id and the property array are separate task allocations; these
            // holders free them as each element is handled.
            CComTaskMemPtr<wchar_t> name(element.szName), itemId(element.szItemID);
            CComTaskMemPtr<OPCITEMPROPERTY> properties(element.ItemProperties.pItemProperties);
            names.push_back(name ? name.Get() : L"");
            // index is the element's 1-based position across all calls, the same numbering the
            // server uses for the property values.
            size_t index = names.size();
            // Every element must carry exactly two properties; the loop below then checks VT_I2
            // index for id 1 and the description BSTR for id 101.
            propertiesRight = propertiesRight && element.ItemProperties.dwNumProperties == 2 && properties;
            for (DWORD p = 0; properties && p < element.ItemProperties.dwNumProperties; ++p) {
                CComTaskMemPtr<wchar_t> description(properties[p].szDescription), id(properties[p].szItemID);
                CComVariant value;
                value.Attach(&properties[p].vValue);
                CComVariant expected = p == 0 ? CComVariant(static_cast<short>(index))
                                              : CComVariant((L"Meter " + std::to_wstring(index) + L" \x00FC").c_str());
                propertiesRight = propertiesRight && value == expected &&
                                  properties[p].dwPropertyID == (p == 0 ? 1u : 101u) && description;
            }
        }
    } while (continuation && ++calls < 10);
    Check(hr == S_OK, "Browse", Hex(hr));
    Check(names == std::vector<std::wstring>{L"Meter1", L"Meter2", L"Meter3", L"Meter4", L"Meter5"},
          "Browse elements across continuation points");
    Check(continuations == std::vector<std::wstring>{L"cp:2", L"cp:4", L""}, "Browse continuation points");
    Check(propertiesRight, "Browse nested property arrays with VARIANT values");
    // The in-out point must be task memory because the server may free it; "cp:77" lies beyond the
    // five elements.
    LPWSTR bad = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof L"cp:77"));
    std::memcpy(bad, L"cp:77", sizeof L"cp:77");
    BOOL more = FALSE;
    DWORD count = 0;
    OPCBROWSEELEMENT* raw = nullptr;
    hr = browse->Browse(const_cast<LPWSTR>(L""), &bad, 2, OPC_BROWSE_FILTER_ALL, const_cast<LPWSTR>(L""),
                        const_cast<LPWSTR>(L""), FALSE, FALSE, 0, noPropertyIds, &more, &count, &raw);
    // The server rejects this point before it would free it, so freeing it stays the client's job.
    CComTaskMemPtr<wchar_t> badHolder(bad);
    CComTaskMemPtr<OPCBROWSEELEMENT> none(raw);
    // count must still be 0, because the server sets it before checking the point.
    Check(hr == OPC_E_INVALIDCONTINUATIONPOINT && count == 0, "Browse with a bad continuation point", Hex(hr));
}

void CheckShutdown(IOPCServer* server)
{
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    HRESULT hr = server->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IOPCShutdown, &point);
    Check(hr == S_OK, "FindConnectionPoint IOPCShutdown", Hex(hr));
    if (!point)
        return;
    CComObject<CShutdownSink>* sink = nullptr;
    hr = CComObject<CShutdownSink>::CreateInstance(&sink);
    if (FAILED(hr)) {
        Check(false, "shutdown sink", Hex(hr));
        return;
    }
    // sinkHolder holds the reference that keeps the sink alive; sink itself is used only as a raw
    // pointer for its wait and its fields.
    CComPtr<IUnknown> sinkHolder(sink->GetUnknown());
    DWORD cookie = 0;
    hr = point->Advise(sinkHolder, &cookie);
    Check(hr == S_OK && cookie == 1, "Advise", Hex(hr));
    CComPtr<IOPCCommon> common;
    server->QueryInterface(IID_IOPCCommon, reinterpret_cast<void**>(&common));
    const std::wstring reason = L"bye \x00FC\x00DF";
    // The prefix makes the server start a thread that fires ShutdownRequest with the rest of the
    // name, here the reason text.
    hr = common->SetClientName((std::wstring(FireShutdownPrefix) + reason).c_str());
    // The callback arrives on another thread, so the client waits on the sink's event instead of
    // expecting the callback to have come when SetClientName returns.
    bool arrived = sink->WaitForRequest(CallbackTimeout);
    Check(hr == S_OK && arrived, "ShutdownRequest from a server thread reaches the sink", Hex(hr));
    if (arrived) {
        // The sink writes its fields under the same object lock, so reading them under it cannot
        // see a half-written reason.
        CShutdownSink::ObjectLock lock(sink);
        Check(sink->m_reason == reason, "ShutdownRequest reason", Utf8(sink->m_reason.c_str()));
        // The client runs in the multithreaded apartment, so an incoming call is served on an RPC
        // worker thread and not on this one.
        Check(sink->m_thread != GetCurrentThreadId(), "ShutdownRequest arrives on an RPC thread");
    }
    hr = point->Unadvise(cookie);
    Check(hr == S_OK, "Unadvise", Hex(hr));
    // The cookie is no longer valid after the first Unadvise.
    Check(point->Unadvise(cookie) == CONNECT_E_NOCONNECTION, "Unadvise twice");
}

int RunChecks()
{
    CComPtr<IOPCServer> server;
    HRESULT hr = CoCreateInstance(CLSID_OpcTestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  reinterpret_cast<void**>(&server));
    Check(hr == S_OK, "CoCreateInstance CLSCTX_LOCAL_SERVER", Hex(hr));
    if (server) {
        CheckStatus(server);
        CheckCommon(server);
        CheckSyncRead(server);
        CheckBrowse(server);
        CheckShutdown(server);
    }
    std::printf("proof: %d ok, %d failed\n", passed, failed);
    // Exit code 0 needs at least one passing check as well as no failures.
    return failed == 0 && passed > 0 ? 0 : 1;
}

int Hold(int seconds)
{
    CComPtr<IOPCServer> server;
    HRESULT hr = CoCreateInstance(CLSID_OpcTestServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IOPCServer,
                                  reinterpret_cast<void**>(&server));
    if (FAILED(hr)) {
        std::printf("connect failed %s\n", Hex(hr).c_str());
        return 1;
    }
    std::printf("holding\n");
    // The server reference stays held for the whole sleep and is released when Hold returns;
    // killing this process meanwhile leaves a client that vanished while holding the server.
    Sleep(static_cast<DWORD>(seconds) * 1000);
    return 0;
}

int Stop()
{
    // Only the named event is opened; if no server created it, there is nothing to stop and the
    // command still exits 0.
    HANDLE stop = OpenEventA(EVENT_MODIFY_STATE, FALSE, ProofStopEventName);
    if (!stop) {
        std::printf("no server running\n");
        return 0;
    }
    SetEvent(stop);
    CloseHandle(stop);
    std::printf("stop event set\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Unbuffered output, so each ok or FAILED line appears at once even if the process is killed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // stop needs no COM, so it is handled before CoInitializeEx.
    std::string command = argc > 1 ? argv[1] : "check";
    if (command == "stop")
        return Stop();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    // hold waits 60 seconds when no count is given.
    int result = command == "hold" ? Hold(argc > 2 ? std::atoi(argv[2]) : 60) : RunChecks();
    CoUninitialize();
    return result;
}
