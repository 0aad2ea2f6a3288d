// The browse enumerator of BrowseOPCItemIDs: IEnumString over the child branches or
// leaves of a start branch (their browse names) or every leaf below it (their full item
// IDs), with a wildcard name filter. It holds no reference on the tree: it notes the
// tree generation when its start branch is set, and each call holds the tree guard
// shared and answers E_FAIL, without touching a node, once the tree it was made on is
// gone or reloaded.
#pragma once

#include "opcserver/runtime/QELEnumNode.h"
#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/String.h"

#include <objidl.h>

class CQELAddressSpace;
class CQELLeafBase;

class CQELEnumDataID : public CQELEnumNode, public CComObjectRootEx<CComMultiThreadModel>, public IEnumString
{
public:
    BEGIN_COM_MAP(CQELEnumDataID)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    CQELEnumDataID();
    ~CQELEnumDataID() override;

    STDMETHOD(Next)(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) override;
    STDMETHOD(Skip)(ULONG celt) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumString** ppenum) override;

    void SetAddressSpace(CQELAddressSpace* addressSpace) { m_addressSpace = addressSpace; }
    void SetLCID(LCID lcid) { m_lcid = lcid; }
    // NULL gives the empty filter (no filter).
    void SetNameFilter(LPCSTR filter) { m_nameFilter = filter != nullptr ? filter : ""; }
    // The tree generation the start branch belongs to; set by the creator, which holds
    // the tree guard.
    void SetGeneration(ULONG generation) { m_generation = generation; }

    // The steps for a creator that already holds the tree guard: Next and Reset without
    // taking it again.
    HRESULT NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched);
    void ResetCursor() override;

    // The next accepted text; false at the end.
    bool FetchNext(CString& text);

protected:
    // Operations, in slot order.
    virtual HRESULT CreateClone(IEnumString** clone);
    virtual bool AcceptLeaf(CQELLeafBase* leaf);
    // Settings and walk state into a new enumerator of the same kind.
    virtual void CopySettingsTo(CQELEnumDataID& target);

    template <class Kind>
    HRESULT CreateCloneOf(IEnumString** clone);

private:
    bool AcceptName(const CString& text);

    CQELAddressSpace* m_addressSpace = nullptr;
    LCID m_lcid = 0;
    CString m_nameFilter;
    bool m_ended = false;
    ULONG m_generation = 0;
};

#include "platform/ComObject.h"
#include "platform/ComPtr.h"

template <class Kind>
HRESULT CQELEnumDataID::CreateCloneOf(IEnumString** clone)
{
    *clone = nullptr;
    CComObject<Kind>* created = nullptr;
    const HRESULT hr = CComObject<Kind>::CreateInstance(&created);
    if (FAILED(hr))
        return hr;
    CComPtr<IEnumString> holder(static_cast<IEnumString*>(created));
    CopySettingsTo(*created);
    *clone = holder.Detach();
    return S_OK;
}
