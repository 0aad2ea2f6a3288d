// A server as the component sees it: no clients to tell, nothing running. Registering
// one starts the component's IO threads.
#pragma once

#include "opcserver/runtime/AbstractServer.h"

class CIdleServer : public CAbstractServer
{
public:
    void SetSyncTransactionTimeout(DWORD) override {}
    HRESULT GetShutdownConnections(IEnumConnections** connections) override
    {
        *connections = nullptr;
        return S_FALSE;
    }
    void DisconnectClients() override {}
    bool WaitForCallsToEnd(DWORD) override { return true; }
    void Destroy() override {}
};
