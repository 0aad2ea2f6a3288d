// The client's IOPCShutdown sink: prints each request as it arrives, counts them, and
// can run a step inside the callback (a client that lets go of the server there).
#pragma once

#include "idl/OpcCommon.h"
#include "platform/ComMap.h"
#include "platform/ComObjectRootEx.h"

#include <windows.h>

#include <atomic>
#include <functional>

class COpcShutdownSink : public IOPCShutdown, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(COpcShutdownSink)
        COM_INTERFACE_ENTRY(IOPCShutdown)
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease();

    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override;

    // Runs once, inside the first callback.
    void SetOnRequest(std::function<void()> step) { m_onRequest = std::move(step); }
    bool WaitForRequest(DWORD milliseconds) const;
    int GetRequestCount() const { return m_requests.load(); }

private:
    std::function<void()> m_onRequest;
    std::atomic<int> m_requests{0};
    HANDLE m_arrived = nullptr;
};
