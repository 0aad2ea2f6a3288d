// OpcClient.exe: a command-line client for OPC DA servers.
//   OpcClient.exe <progid|{clsid}> status               the server status, one field a line
//   OpcClient.exe <progid|{clsid}> errorstring <code>   the server's text of an error code
// Failures print "error: <call>: 0x........ (<system text>)" and exit non-zero.
#include "foundation/com/MultithreadedApartment.h"
#include "idl/OpcError.h"
#include "platform/ComTaskMemPtr.h"
#include "tools/opcclient/OpcConnection.h"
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

int ErrorString(COpcConnection& connection, int argc, char** argv)
{
    if (argc < 1) {
        std::printf("error: errorstring needs a code, e.g. 0xC0040007\n");
        return ExitUsage;
    }
    char* end = nullptr;
    unsigned long code = std::strtoul(argv[0], &end, 0);
    if (!end || *end) {
        std::printf("error: not a number: %s\n", argv[0]);
        return ExitUsage;
    }
    CComTaskMemPtr<WCHAR> text;
    HRESULT hr = connection.Server()->GetErrorString(static_cast<HRESULT>(code), LOCALE_SYSTEM_DEFAULT, &text);
    if (FAILED(hr))
        return Fail("GetErrorString", hr);
    std::printf("%s\n", COpcText::Utf8(text).c_str());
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
    const CCommand* command = nullptr;
    for (const CCommand& c : Commands)
        if (_stricmp(c.name, argv[2]) == 0)
            command = &c;
    if (!command)
        return Usage();
    CMultithreadedApartment com;
    if (FAILED(com.GetResult()))
        return Fail("CoInitializeEx", com.GetResult());
    COpcConnection connection;
    std::string step;
    HRESULT hr = connection.Connect(argv[1], step);
    if (FAILED(hr))
        return Fail(step.c_str(), hr);
    return command->run(connection, argc - 3, argv + 3);
}
