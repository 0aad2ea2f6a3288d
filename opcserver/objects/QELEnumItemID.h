// The browse enumerator that BrowseOPCItemIDs hands out: the browse enumerator with the
// two leaf filters, data type (VT_EMPTY any) and access rights (0 any, else every bit
// asked for).
#pragma once

#include "opcserver/objects/QELEnumDataID.h"

class CQELEnumItemID : public CQELEnumDataID
{
public:
    void SetDataTypeFilter(VARTYPE type) { m_dataTypeFilter = type; }
    void SetAccessRightsFilter(DWORD rights) { m_accessRightsFilter = rights; }

protected:
    HRESULT CreateClone(IEnumString** clone) override;
    bool AcceptLeaf(CQELLeafBase* leaf) override;
    void CopySettingsTo(CQELEnumDataID& target) override;

private:
    VARTYPE m_dataTypeFilter = VT_EMPTY;
    DWORD m_accessRightsFilter = 0;
};
