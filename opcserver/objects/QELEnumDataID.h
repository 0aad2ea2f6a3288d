// The browse enumerator of BrowseOPCItemIDs: IEnumString over the child branches or
// leaves of a start branch (their browse names) or every leaf below it (their full item
// IDs), with a wildcard name filter. It holds no reference on the tree; the generation
// it notes when its start branch is set guards every call.
#pragma once

#include "opcserver/objects/QELGuardedEnumString.h"
#include "opcserver/runtime/QELEnumNode.h"
#include "platform/ComMap.h"
#include "platform/String.h"

class CQELAddressSpace;
class CQELLeafBase;

class CQELEnumDataID : public CQELEnumNode, public CQELGuardedEnumString
{
public:
    BEGIN_COM_MAP(CQELEnumDataID)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    CQELEnumDataID();
    ~CQELEnumDataID() override;

    void SetAddressSpace(CQELAddressSpace* addressSpace) { m_addressSpace = addressSpace; }
    void SetLCID(LCID lcid) { m_lcid = lcid; }
    // NULL gives the empty filter (no filter).
    void SetNameFilter(LPCSTR filter) { m_nameFilter = filter != nullptr ? filter : ""; }

    void ResetCursor() override;

    // The next accepted text; false at the end.
    bool FetchNext(CString& text) override;

protected:
    // Operations, in slot order.
    HRESULT CreateClone(IEnumString** clone) override;
    virtual bool AcceptLeaf(CQELLeafBase* leaf);
    // Settings and walk state into a new enumerator of the same kind.
    virtual void CopySettingsTo(CQELEnumDataID& target);

    template <class Kind>
    HRESULT CreateCloneOf(IEnumString** clone)
    {
        return CQELGuardedEnumString::CreateCloneOf<Kind>(clone, [&](Kind& created) { CopySettingsTo(created); });
    }

private:
    bool AcceptName(const CString& text);

    CQELAddressSpace* m_addressSpace = nullptr;
    LCID m_lcid = 0;
    CString m_nameFilter;
};
