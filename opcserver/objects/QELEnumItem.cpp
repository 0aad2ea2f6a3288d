/*
 * Serves IEnumOPCItemAttributes over a snapshot of one group's server handles. SetGroup and Reset
 * fill m_handles from the group's ListItemHandles and rewind m_position. Next and Skip advance
 * through FetchNext, which looks each handle up again and runs the caller's step on the item only
 * while the lookup holds it. Clone copies the handle list, the position and the group reference.
 */
#include "opcserver/objects/QELEnumItem.h"

#include "foundation/com/CoTaskStructArray.h"
#include "foundation/com/HResultConventions.h"
#include "foundation/com/HResultTrap.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/objects/QELItem.h"
#include "platform/ComObject.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

#include <algorithm>

// m_groupReference keeps the group alive; m_group is the raw pointer used for calls.
void CQELEnumItem::SetGroup(CQELGroup* group)
{
    EnsureArgument(group != nullptr);
    m_group = group;
    m_groupReference = static_cast<IOPCItemMgt*>(group);
    m_handles = group->ListItemHandles();
    m_position = 0;
}

template <class Take>
bool CQELEnumItem::FetchNext(Take take)
{
    while (m_position < m_handles.size())
    {
        // The position moves on before the lookup, so a handle whose item is gone is passed over
        // for good; take runs while item holds the lock.
        CQELGroup::CLockedOwnItem item(*m_group, m_handles[m_position++]);
        if (item)
        {
            take(*item.Get());
            return true;
        }
    }
    return false;
}

STDMETHODIMP CQELEnumItem::Next(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        if (ppItemArray == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppItemArray = nullptr;
        // Never more than the items left, whatever count the client asks for.
        const ULONG left = static_cast<ULONG>(m_handles.size() - m_position);
        CCoTaskStructArray<OPCITEMATTRIBUTES, InitOPCITEMATTRIBUTES, ClearOPCITEMATTRIBUTES> attributes;
        // Sized to at most the handles left: celt 10 with 4 left allocates 4, and if one of those
        // items was removed, fetched ends at 3.
        if (!attributes.Allocate(std::min(celt, left)))
            return E_OUTOFMEMORY;
        ULONG fetched = 0;
        HRESULT failure = S_OK;
        while (fetched < celt && FetchNext([&](CQELItem& item) { failure = item.GetAttributes(attributes.Slot(fetched)); }))
        {
            // A failing GetAttributes ends the call with that error, and the array is not handed
            // out.
            if (FAILED(failure))
                return CHECK_HRESULT(failure);
            ++fetched;
        }
        *ppItemArray = attributes.Release();
        if (pceltFetched != nullptr)
            *pceltFetched = fetched;
        return HResultFromBool(fetched == celt);
    });
}

STDMETHODIMP CQELEnumItem::Skip(ULONG celt)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        // Only items still present count as skipped; the step does nothing.
        for (ULONG i = 0; i < celt; ++i)
            if (!FetchNext([](CQELItem&) {}))
                return S_FALSE;
        return S_OK;
    });
}

STDMETHODIMP CQELEnumItem::Reset()
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        EnsureArgument(m_group != nullptr);
        m_handles = m_group->ListItemHandles();
        m_position = 0;
        return S_OK;
    });
}

STDMETHODIMP CQELEnumItem::Clone(IEnumOPCItemAttributes** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        ObjectLock lock(this);
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppenum = nullptr;
        CComObject<CQELEnumItem>* clone = nullptr;
        const HRESULT created = CComObject<CQELEnumItem>::CreateInstance(&clone);
        if (FAILED(created))
            return CHECK_HRESULT(created);
        CComPtr<IUnknown> holder(static_cast<IEnumOPCItemAttributes*>(clone));
        clone->m_group = m_group;
        clone->m_groupReference = m_groupReference;
        clone->m_handles = m_handles;
        clone->m_position = m_position;
        EnsureArgument(SUCCEEDED(clone->QueryInterface(IID_IEnumOPCItemAttributes, reinterpret_cast<void**>(ppenum))));
        return S_OK;
    });
}
