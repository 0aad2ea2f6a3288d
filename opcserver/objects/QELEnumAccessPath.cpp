#include "opcserver/objects/QELEnumAccessPath.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "opcserver/objects/StringEnumSteps.h"
#include "opcserver/runtime/QELNodeBase.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"
#include "platform/StringList.h"

void CQELEnumAccessPath::ResetCursor()
{
    EnsureArgument(m_startNode != nullptr);
    m_list = m_startNode->GetAccessPaths();
    m_cursor = m_list != nullptr ? m_list->GetHeadPosition() : nullptr;
    m_ended = false;
}

bool CQELEnumAccessPath::FetchNext(CString& text)
{
    if (m_cursor == nullptr)
        return false;
    text = m_list->GetNext(m_cursor);
    return true;
}

HRESULT CQELEnumAccessPath::NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    ObjectLock lock(this);
    CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
    if (pceltFetched != nullptr)
        *pceltFetched = 0;
    if (rgelt == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return NextStrings(celt, rgelt, pceltFetched, m_ended, [&](CString& text) { return FetchNext(text); });
}

STDMETHODIMP CQELEnumAccessPath::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        return NextUnguarded(celt, rgelt, pceltFetched);
    });
}

STDMETHODIMP CQELEnumAccessPath::Skip(ULONG celt)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        return SkipStrings(celt, m_ended, [&](CString& text) { return FetchNext(text); });
    });
}

STDMETHODIMP CQELEnumAccessPath::Reset()
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        ResetCursor();
        return S_OK;
    });
}

STDMETHODIMP CQELEnumAccessPath::Clone(IEnumString** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppenum = nullptr;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        return CHECK_HRESULT(CreateClone(ppenum));
    });
}

HRESULT CQELEnumAccessPath::CreateClone(IEnumString** clone)
{
    *clone = nullptr;
    CComObject<CQELEnumAccessPath>* created = nullptr;
    const HRESULT hr = CComObject<CQELEnumAccessPath>::CreateInstance(&created);
    if (FAILED(hr))
        return hr;
    CComPtr<IEnumString> holder(static_cast<IEnumString*>(created));
    created->m_addressSpace = m_addressSpace;
    created->m_startNode = m_startNode;
    created->m_list = m_list;
    created->m_cursor = m_cursor;
    created->m_ended = m_ended;
    created->m_generation = m_generation;
    *clone = holder.Detach();
    return S_OK;
}
