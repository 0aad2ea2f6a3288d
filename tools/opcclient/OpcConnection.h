// A connection to an OPC DA server started out of process (CLSCTX_LOCAL_SERVER), named
// by ProgID or by "{CLSID}".
#pragma once

#include "idl/OpcCommon.h"
#include "idl/OpcDa.h"
#include "platform/ComPtr.h"

#include <string>

class COpcConnection
{
public:
    // S_OK or the failing HRESULT; `failedStep` names the call that failed.
    HRESULT Connect(const char* server, std::string& failedStep);
    IOPCServer* Server() const noexcept { return m_server.Get(); }
    // Gives the server object back (the connection is unusable afterwards).
    void Release() noexcept { m_server.Release(); }
    // Another interface of the server object; NULL when it has none.
    template <class I>
    HRESULT Query(REFIID iid, CComPtr<I>& out) const
    {
        return m_server.QueryInterface(iid, &out);
    }

private:
    CComPtr<IOPCServer> m_server;
};
