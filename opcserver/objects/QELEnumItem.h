// The item enumerator of a group: IEnumOPCItemAttributes over the items the group had
// at Reset. It keeps the group alive with a reference and remembers only server
// handles; each item is looked up again, under the item-handle map's lock, when it is
// listed, so an item removed meanwhile is passed over and never touched.
#pragma once

#include "idl/OpcDa.h"
#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/Object.h"

#include <vector>

class CQELGroup;
class CQELItem;

class CQELEnumItem : public virtual CObject,
                     public IEnumOPCItemAttributes,
                     public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CQELEnumItem)
        COM_INTERFACE_ENTRY(IEnumOPCItemAttributes)
    END_COM_MAP()

    STDMETHOD(Next)(ULONG celt, OPCITEMATTRIBUTES** ppItemArray, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumOPCItemAttributes** ppenum) override;

    void SetGroup(CQELGroup* group);

private:
    // Runs take(item) on the next item still in the group, under the map's lock; false
    // at the end.
    template <class Take>
    bool FetchNext(Take take);

    CComPtr<IUnknown> m_groupReference;
    CQELGroup* m_group = nullptr;
    std::vector<DWORD> m_handles;
    size_t m_position = 0;
};
