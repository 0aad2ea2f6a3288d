/*
 * Adds the item-ID filters to the browse enumerator: a leaf must pass the base test, then the
 * access-rights and data-type filters, and clones carry both filters.
 */
#include "opcserver/objects/QELEnumItemID.h"

#include "opcserver/runtime/QELLeaf.h"
#include "platform/InvalidArgException.h"

HRESULT CQELEnumItemID::CreateClone(IEnumString** clone)
{
    return CreateCloneOf<CQELEnumItemID>(clone);
}

bool CQELEnumItemID::AcceptLeaf(CQELLeafBase* leaf)
{
    if (!CQELEnumDataID::AcceptLeaf(leaf))
        return false;
    if (m_accessRightsFilter == 0 && m_dataTypeFilter == VT_EMPTY)
        return true;
    // A leaf without the OPC settings has no rights or type to match.
    const CQELLeaf* opcLeaf = dynamic_cast<CQELLeaf*>(leaf);
    if (opcLeaf == nullptr)
        return false;
    // Every requested bit must be present: filter 3 against rights 1 gives 1 & 3 = 1, not 3, so
    // the leaf is dropped.
    if (m_accessRightsFilter != 0 && (opcLeaf->GetAccessRights() & m_accessRightsFilter) != m_accessRightsFilter)
        return false;
    return m_dataTypeFilter == VT_EMPTY || opcLeaf->GetCanonicalDataType() == m_dataTypeFilter;
}

void CQELEnumItemID::CopySettingsTo(CQELEnumDataID& target)
{
    CQELEnumDataID::CopySettingsTo(target);
    CQELEnumItemID* itemTarget = dynamic_cast<CQELEnumItemID*>(&target);
    EnsureArgument(itemTarget != nullptr);
    itemTarget->m_dataTypeFilter = m_dataTypeFilter;
    itemTarget->m_accessRightsFilter = m_accessRightsFilter;
}
