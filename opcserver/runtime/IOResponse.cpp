/*
 * Builds and copies answers. AnswerToRead and AnswerToWrite copy the transaction handle, item
 * index, group handle and item handle from the request, so the answer goes back to the group and
 * transaction that asked. Only a read's answer takes a CVTQ.
 */
#include "opcserver/runtime/IOResponse.h"

#include "opcserver/runtime/IORequest.h"

CIOResponse::CIOResponse() = default;

CIOResponse::CIOResponse(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle,
                         const CVTQ& result, HRESULT resultCode)
    : m_transactionHandle(transactionHandle),
      m_itemIndex(itemIndex),
      m_groupHandle(groupHandle),
      m_itemHandle(itemHandle),
      m_result(result),
      m_resultCode(resultCode)
{
}

// m_result stays default-constructed, because a write's answer carries no value.
CIOResponse::CIOResponse(DWORD transactionHandle, DWORD itemIndex, DWORD groupHandle, DWORD itemHandle,
                         HRESULT resultCode)
    : m_transactionHandle(transactionHandle),
      m_itemIndex(itemIndex),
      m_groupHandle(groupHandle),
      m_itemHandle(itemHandle),
      m_resultCode(resultCode)
{
}

// CObject is a virtual base, so it must be named here for its copy constructor to run rather than
// its default one.
CIOResponse::CIOResponse(const CIOResponse& other)
    : CObject(other),
      m_transactionHandle(other.m_transactionHandle),
      m_itemIndex(other.m_itemIndex),
      m_groupHandle(other.m_groupHandle),
      m_itemHandle(other.m_itemHandle),
      m_result(other.m_result),
      m_resultCode(other.m_resultCode)
{
}

CIOResponse CIOResponse::AnswerToRead(const CIORequest& request, const CVTQ& result, HRESULT resultCode)
{
    return CIOResponse(request.GetTransactionHandle(), request.GetItemIndex(), request.GetGroupHandle(),
                       request.GetItemHandle(), result, resultCode);
}

CIOResponse CIOResponse::AnswerToWrite(const CIORequest& request, HRESULT resultCode)
{
    return CIOResponse(request.GetTransactionHandle(), request.GetItemIndex(), request.GetGroupHandle(),
                       request.GetItemHandle(), resultCode);
}

void CIOResponse::Assign(const CIOResponse& other)
{
    // The result is copied first, so if that copy throws, the handles and result code keep their
    // old values.
    m_result.Assign(other.m_result);
    m_transactionHandle = other.m_transactionHandle;
    m_itemIndex = other.m_itemIndex;
    m_groupHandle = other.m_groupHandle;
    m_itemHandle = other.m_itemHandle;
    m_resultCode = other.m_resultCode;
}
