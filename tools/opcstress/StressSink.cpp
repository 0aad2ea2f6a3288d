/*
 * Implements the sink's COM surface: QueryInterface answers IUnknown and IOPCDataCallback with the
 * same pointer, and each of the four callbacks only increments one shared count and returns S_OK.
 */
#include "tools/opcstress/StressSink.h"

STDMETHODIMP CStressSink::QueryInterface(REFIID iid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IOPCDataCallback))
        return E_NOINTERFACE;
    *ppv = static_cast<IOPCDataCallback*>(this);
    // The caller gets its own reference, but Release never deletes the sink, since the run owns
    // it.
    AddRef();
    return S_OK;
}

STDMETHODIMP CStressSink::OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                                       FILETIME*, HRESULT*)
{
    ++m_callbacks;
    return S_OK;
}

STDMETHODIMP CStressSink::OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                                         FILETIME*, HRESULT*)
{
    ++m_callbacks;
    return S_OK;
}

STDMETHODIMP CStressSink::OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*)
{
    ++m_callbacks;
    return S_OK;
}

STDMETHODIMP CStressSink::OnCancelComplete(DWORD, OPCHANDLE)
{
    ++m_callbacks;
    return S_OK;
}
