// The proof client's IOPCShutdown sink: records the reason and the thread it came on.
#pragma once

#include "idl/OpcCommon.h"
#include "platform/ComMap.h"
#include "platform/ComObjectRootEx.h"

#include <string>

// Created by the client as a CComObject and advised to the server's IOPCShutdown connection point;
// the manual-reset event made in FinalConstruct stays signaled once the first request arrives.
class CShutdownSink : public IOPCShutdown, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CShutdownSink)
        COM_INTERFACE_ENTRY(IOPCShutdown)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        m_arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return m_arrived ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    void FinalRelease()
    {
        if (m_arrived)
            CloseHandle(m_arrived);
    }

    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override
    {
        {
            ObjectLock lock(this);
            m_reason = szReason ? szReason : L"(null)";
            m_thread = GetCurrentThreadId();
        }
        SetEvent(m_arrived);
        return S_OK;
    }

    // True only if a request arrived within timeout; since the event is never reset, any later
    // call returns at once.
    bool WaitForRequest(DWORD timeout) const { return WaitForSingleObject(m_arrived, timeout) == WAIT_OBJECT_0; }

    std::wstring m_reason;
    DWORD m_thread = 0;
    HANDLE m_arrived = nullptr;
};
