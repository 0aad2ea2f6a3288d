// The answer to one CIORequest on its way back from a channel to the group and
// transaction that asked: the request's routing data, the value read (empty for a
// write) and the result code. A plain copyable value.
#pragma once

#include "opcserver/base/VTQ.h"

#include <windows.h>

class CIORequest;

class CIOResponse : public virtual CObject
{
public:
    // Handles and index 0, an empty result and E_FAIL until assigned.
    CIOResponse();
    // A read's answer; the value is copied (a failing copy throws its HRESULT).
    CIOResponse(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle, const CVTQ& result,
                HRESULT resultCode);
    // A write's answer: only the result code matters.
    CIOResponse(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle, HRESULT resultCode);
    CIOResponse(const CIOResponse& other);
    // The answers to a request, with its routing data: a read's with the value read, a
    // write's with only the result code.
    static CIOResponse AnswerToRead(const CIORequest& request, const CVTQ& result, HRESULT resultCode);
    static CIOResponse AnswerToWrite(const CIORequest& request, HRESULT resultCode);
    CIOResponse& operator=(const CIOResponse& other)
    {
        Assign(other);
        return *this;
    }

    void Assign(const CIOResponse& other);

    DWORD GetTransactionHandle() const { return m_transactionHandle; }
    DWORD GetItemIndex() const { return m_itemIndex; }
    DWORD GetGroupHandle() const { return m_groupHandle; }
    DWORD GetItemHandle() const { return m_itemHandle; }
    const CVTQ& GetVTQ() const { return m_result; }
    void GetVTQ(CVTQ& copy) const { copy.Assign(m_result); }
    HRESULT GetResult() const { return m_resultCode; }

private:
    DWORD m_transactionHandle = 0;
    DWORD m_itemIndex = 0;
    DWORD m_groupHandle = 0;
    DWORD m_itemHandle = 0;
    CVTQ m_result;
    HRESULT m_resultCode = E_FAIL;
};
