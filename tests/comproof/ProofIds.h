// Names shared by the layer's proof server, its client and the end-to-end test.
#pragma once

#include <windows.h>

// {8E3A51C7-4D2B-4F0E-9A61-C5B7D2E83F14}, ProgID "MBusTest.OpcLayerServer"
inline constexpr CLSID CLSID_OpcTestServer = {0x8e3a51c7, 0x4d2b, 0x4f0e, {0x9a, 0x61, 0xc5, 0xb7, 0xd2, 0xe8, 0x3f, 0x14}};

// Set by "OpcProofClient stop": ends the server even while killed clients hold it.
inline constexpr const char* ProofStopEventName = "MBusOpcTestServerStop";
// The server's life as the end-to-end test sees it: State = "running" / "stopped".
inline constexpr const char* ProofStateKey = "Software\\MBusTest\\OpcTestServer";
// GetErrorString of this code answers "client: " + the client name (test support).
inline constexpr HRESULT ClientNameEchoCode = static_cast<HRESULT>(0xE0000001L);
// A client name with this prefix makes a server thread fire ShutdownRequest with the rest.
inline constexpr const wchar_t* FireShutdownPrefix = L"fire-shutdown:";
inline constexpr const wchar_t* ProofVendorInfo = L"MBus layer test server";
inline constexpr const wchar_t* InvalidHandleText = L"The value of the handle is invalid.";
inline constexpr DWORD BrowseElementCount = 5;
