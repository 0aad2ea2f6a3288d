// Tells the clients of a set of servers to go: IOPCShutdown::ShutdownRequest on every
// sink of the servers' connection snapshots, called from a thread of its own that is
// waited for only so long. A client that keeps the call waiting (hung, or never
// returning from its callback) must not hold up the component's stop: its call is left
// to the thread, which owns everything it touches and so may finish after the
// component has gone, or end with the process.
#pragma once

#include "platform/ComPtr.h"

#include <windows.h>
#include <ocidl.h>

#include <vector>

class CShutdownRequestSender
{
public:
    using CSnapshots = std::vector<CComPtr<IEnumConnections>>;

    static constexpr char ThreadName[] = "Shutdown request";

    // Sends the request and waits up to the time; true when every sink has answered
    // (and the snapshots are released) by then.
    static bool Send(CSnapshots snapshots, LPCSTR reason, DWORD wait);
};
