// OpcClient.exe: a command-line client for OPC DA servers.
//   OpcClient.exe <progid|{clsid}> status               the server status, one field a line
//   OpcClient.exe <progid|{clsid}> errorstring <code>   the server's text of an error code
//   OpcClient.exe <progid|{clsid}> commonerror <code>   the same through IOPCCommon
//   OpcClient.exe <progid|{clsid}> locale               IOPCCommon::GetLocaleID
//   OpcClient.exe <progid|{clsid}> setlocale <lcid>     IOPCCommon::SetLocaleID
//   OpcClient.exe <progid|{clsid}> locales              IOPCCommon::QueryAvailableLocaleIDs
//   OpcClient.exe <progid|{clsid}> clientname [name]    IOPCCommon::SetClientName (none: empty)
//   OpcClient.exe <progid|{clsid}> hold <seconds> [release|block]
//       keeps the server object with an IOPCShutdown sink for the time, printing each
//       ShutdownRequest; with "release" it lets go of the server inside the first one,
//       with "block" it keeps the first one waiting for the rest of the time
//   OpcClient.exe <progid|{clsid}> subscribe <item ID>... [-rate ms] [-deadband %] [-keepalive ms] [-count n]
//   OpcClient.exe <progid|{clsid}> releaseinside <OnDataChange|OnReadComplete> <item ID>
//       subscriptions (tools/opcclient/OpcSubscribe.h)
//   OpcClient.exe <progid|{clsid}> -
//       interactive: commands from stdin on one connection (tools/opcclient/InteractiveCommand.h)
//   OpcClient.exe <progid|{clsid}> <interactive command> [words...]
//       one interactive command, e.g. browse3, properties, itemio, answered the same way
// Failures print "error: <call>: 0x........ (<system text>)" and exit non-zero.
#include "foundation/com/MultithreadedApartment.h"
#include "idl/OpcError.h"
#include "platform/ComObject.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcConnection.h"
#include "tools/opcclient/OpcInteractive.h"
#include "tools/opcclient/OpcShutdownSink.h"
#include "tools/opcclient/OpcSubscribe.h"
#include "tools/opcclient/OpcText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

int Fail(const char* step, HRESULT hr)
{
    std::printf("error: %s: %s\n", step, COpcText::HResult(hr).c_str());
    return ExitFailure;
}

int Status(COpcConnection& connection, int, char**)
{
    CComTaskMemPtr<OPCSERVERSTATUS> status;
    HRESULT hr = connection.Server()->GetStatus(&status);
    if (FAILED(hr))
        return Fail("GetStatus", hr);
    if (!status.Get())
        return Fail("GetStatus", E_POINTER);
    const OPCSERVERSTATUS& s = *status.Get();
    CComTaskMemPtr<WCHAR> vendor(s.szVendorInfo);
    std::printf("StartTime: %s\n", COpcText::Time(s.ftStartTime).c_str());
    std::printf("CurrentTime: %s\n", COpcText::Time(s.ftCurrentTime).c_str());
    std::printf("LastUpdateTime: %s\n", COpcText::Time(s.ftLastUpdateTime).c_str());
    std::printf("ServerState: %s\n", COpcText::ServerState(s.dwServerState).c_str());
    std::printf("GroupCount: %lu\n", static_cast<unsigned long>(s.dwGroupCount));
    std::printf("BandWidth: %lu\n", static_cast<unsigned long>(s.dwBandWidth));
    std::printf("Version: %u.%u.%u\n", s.wMajorVersion, s.wMinorVersion, s.wBuildNumber);
    std::printf("VendorInfo: %s\n", COpcText::Utf8(vendor).c_str());
    return 0;
}

bool ParseNumber(int argc, char** argv, const char* what, unsigned long& value);

int ErrorString(COpcConnection& connection, int argc, char** argv)
{
    unsigned long code = 0;
    if (!ParseNumber(argc, argv, "errorstring", code))
        return ExitUsage;
    CComTaskMemPtr<WCHAR> text;
    HRESULT hr = connection.Server()->GetErrorString(static_cast<HRESULT>(code), LOCALE_SYSTEM_DEFAULT, &text);
    if (FAILED(hr))
        return Fail("GetErrorString", hr);
    std::printf("%s\n", COpcText::Utf8(text).c_str());
    return 0;
}

// A number argument (decimal or 0x...); false after printing the usage error.
bool ParseNumber(int argc, char** argv, const char* what, unsigned long& value)
{
    if (argc < 1) {
        std::printf("error: %s needs a number\n", what);
        return false;
    }
    char* end = nullptr;
    value = std::strtoul(argv[0], &end, 0);
    if (!end || *end) {
        std::printf("error: not a number: %s\n", argv[0]);
        return false;
    }
    return true;
}

int QueryCommon(COpcConnection& connection, CComPtr<IOPCCommon>& common)
{
    HRESULT hr = connection.Query(IID_IOPCCommon, common);
    return FAILED(hr) ? Fail("QueryInterface(IOPCCommon)", hr) : 0;
}

int CommonError(COpcConnection& connection, int argc, char** argv)
{
    unsigned long code = 0;
    if (!ParseNumber(argc, argv, "commonerror", code))
        return ExitUsage;
    CComPtr<IOPCCommon> common;
    if (int failed = QueryCommon(connection, common))
        return failed;
    CComTaskMemPtr<WCHAR> text;
    HRESULT hr = common->GetErrorString(static_cast<HRESULT>(code), &text);
    if (FAILED(hr))
        return Fail("GetErrorString", hr);
    std::printf("%s\n", COpcText::Utf8(text).c_str());
    return 0;
}

int Locale(COpcConnection& connection, int, char**)
{
    CComPtr<IOPCCommon> common;
    if (int failed = QueryCommon(connection, common))
        return failed;
    LCID lcid = 0;
    HRESULT hr = common->GetLocaleID(&lcid);
    if (FAILED(hr))
        return Fail("GetLocaleID", hr);
    std::printf("LocaleID: 0x%08lX\n", static_cast<unsigned long>(lcid));
    return 0;
}

int SetLocale(COpcConnection& connection, int argc, char** argv)
{
    unsigned long lcid = 0;
    if (!ParseNumber(argc, argv, "setlocale", lcid))
        return ExitUsage;
    CComPtr<IOPCCommon> common;
    if (int failed = QueryCommon(connection, common))
        return failed;
    HRESULT hr = common->SetLocaleID(static_cast<LCID>(lcid));
    if (FAILED(hr))
        return Fail("SetLocaleID", hr);
    std::printf("SetLocaleID: ok\n");
    return 0;
}

int Locales(COpcConnection& connection, int, char**)
{
    CComPtr<IOPCCommon> common;
    if (int failed = QueryCommon(connection, common))
        return failed;
    DWORD count = 0;
    LCID* raw = nullptr;
    HRESULT hr = common->QueryAvailableLocaleIDs(&count, &raw);
    CComTaskMemPtr<LCID> lcids(raw);
    if (FAILED(hr))
        return Fail("QueryAvailableLocaleIDs", hr);
    std::printf("LocaleIDs:");
    for (DWORD i = 0; i < count; ++i)
        std::printf(" 0x%08lX", static_cast<unsigned long>(lcids.Get()[i]));
    std::printf("\n");
    return 0;
}

int ClientName(COpcConnection& connection, int argc, char** argv)
{
    CComPtr<IOPCCommon> common;
    if (int failed = QueryCommon(connection, common))
        return failed;
    const std::wstring name = argc > 0 ? COpcText::Wide(argv[0]) : std::wstring();
    // A NULL name never crosses the process boundary (the proxy refuses it).
    HRESULT hr = common->SetClientName(name.c_str());
    if (FAILED(hr))
        return Fail("SetClientName", hr);
    std::printf("SetClientName: ok\n");
    return 0;
}

int Hold(COpcConnection& connection, int argc, char** argv)
{
    unsigned long seconds = 0;
    if (!ParseNumber(argc, argv, "hold", seconds))
        return ExitUsage;
    const bool release = argc > 1 && _stricmp(argv[1], "release") == 0;
    const bool block = argc > 1 && _stricmp(argv[1], "block") == 0;
    CComPtr<IConnectionPointContainer> container;
    HRESULT hr = connection.Query(IID_IConnectionPointContainer, container);
    if (FAILED(hr))
        return Fail("QueryInterface(IConnectionPointContainer)", hr);
    CComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(IID_IOPCShutdown, &point);
    if (FAILED(hr))
        return Fail("FindConnectionPoint", hr);
    CComObject<COpcShutdownSink>* sink = nullptr;
    hr = CComObject<COpcShutdownSink>::CreateInstance(&sink);
    if (FAILED(hr))
        return Fail("CreateInstance(sink)", hr);
    CComPtr<IUnknown> sinkHolder(sink->GetUnknown());
    DWORD cookie = 0;
    hr = point->Advise(sink->GetUnknown(), &cookie);
    if (FAILED(hr))
        return Fail("Advise", hr);
    if (release) {
        // A polite client: it leaves as soon as it is asked to, from the callback.
        sink->SetOnRequest([&] {
            point->Unadvise(cookie);
            point.Release();
            container.Release();
            connection.Release();
            std::printf("Released\n");
        });
    }
    const DWORD start = GetTickCount();
    if (block) {
        // A stuck client: the server's call does not come back while the client holds.
        sink->SetOnRequest([&] {
            std::printf("Blocking\n");
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed < seconds * 1000UL)
                Sleep(seconds * 1000UL - elapsed);
        });
    }
    std::printf("Holding\n");
    while (GetTickCount() - start < seconds * 1000UL) {
        if (release && sink->WaitForRequest(0)) // set once the callback has let go
            break;
        Sleep(50);
    }
    std::printf("ShutdownRequests: %d\n", sink->GetRequestCount());
    if (point)
        point->Unadvise(cookie);
    return 0;
}

struct CCommand
{
    const char* name;
    int (*run)(COpcConnection&, int, char**);
};

const CCommand Commands[] = {
    {"status", Status},
    {"errorstring", ErrorString},
    {"commonerror", CommonError},
    {"locale", Locale},
    {"setlocale", SetLocale},
    {"locales", Locales},
    {"clientname", ClientName},
    {"hold", Hold},
    {"subscribe", RunSubscribe},
    {"releaseinside", RunReleaseInside},
};

int Usage()
{
    std::printf("usage: OpcClient.exe <progid|{clsid}> <command> [arguments]\ncommands:");
    for (const CCommand& c : Commands)
        std::printf(" %s", c.name);
    std::printf("\n");
    return ExitUsage;
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3)
        return Usage();
    const bool interactive = std::strcmp(argv[2], "-") == 0;
    const CCommand* command = nullptr;
    for (const CCommand& c : Commands)
        if (_stricmp(c.name, argv[2]) == 0)
            command = &c;
    if (!command && !interactive && COpcCommandTable::Find(argv[2]) == nullptr)
        return Usage();
    CMultithreadedApartment com;
    if (FAILED(com.GetResult()))
        return Fail("CoInitializeEx", com.GetResult());
    COpcConnection connection;
    std::string step;
    HRESULT hr = connection.Connect(argv[1], step);
    if (FAILED(hr))
        return Fail(step.c_str(), hr);
    if (interactive)
        return COpcInteractive::Run(connection);
    if (!command)
        return COpcInteractive::RunCommand(connection, COpcArguments(argv + 2, argv + argc));
    return command->run(connection, argc - 3, argv + 3);
}
