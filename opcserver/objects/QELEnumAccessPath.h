// The enumerator of BrowseAccessPaths: IEnumString over the access paths of a leaf, the
// list of the nearest node up from the leaf that carries one. It is unpositioned until
// its first Reset. Like the browse enumerator it notes the tree generation and answers
// E_FAIL once that tree is gone.
#pragma once

#include "opcserver/objects/QELGuardedEnumString.h"
#include "platform/ComMap.h"
#include "platform/Object.h"
#include "platform/Position.h"

class CQELAddressSpace;
class CQELNodeBase;
class CStringList;

class CQELEnumAccessPath : public virtual CObject, public CQELGuardedEnumString
{
public:
    BEGIN_COM_MAP(CQELEnumAccessPath)
        COM_INTERFACE_ENTRY(IEnumString)
    END_COM_MAP()

    void SetAddressSpace(CQELAddressSpace* addressSpace) { m_addressSpace = addressSpace; }
    void SetStartNode(CQELNodeBase* node) { m_startNode = node; }

    void ResetCursor() override;

protected:
    bool FetchNext(CString& text) override;
    HRESULT CreateClone(IEnumString** clone) override;

private:
    CQELAddressSpace* m_addressSpace = nullptr;
    CQELNodeBase* m_startNode = nullptr;
    const CStringList* m_list = nullptr;
    POSITION m_cursor = nullptr;
};
