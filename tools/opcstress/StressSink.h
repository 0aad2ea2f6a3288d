// A client's IOPCDataCallback sink: counts what reaches it and keeps nothing. The run
// owns it for the whole process (a server thread may still be inside a callback when a
// run ends), so its count only tells whether it is still connected somewhere.
#pragma once

#include "idl/OpcDa.h"

#include <windows.h>

#include <atomic>

class CStressSink : public IOPCDataCallback
{
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
    STDMETHOD_(ULONG, Release)() override { return --m_references; }

    STDMETHOD(OnDataChange)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                            HRESULT*) override;
    STDMETHOD(OnReadComplete)(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                              HRESULT*) override;
    STDMETHOD(OnWriteComplete)(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override;
    STDMETHOD(OnCancelComplete)(DWORD, OPCHANDLE) override;

    LONG GetCallbackCount() const { return m_callbacks.load(); }

private:
    std::atomic<ULONG> m_references{0};
    std::atomic<LONG> m_callbacks{0};
};
