/*
 * Holds a node's item ID. The setter returns early on an equal ID; otherwise it swaps in the new
 * ID and passes the old one to the hook.
 */
#include "opcserver/base/OPCNodeParameters.h"

#include <utility>

COPCNodeParameters::COPCNodeParameters(LPCSTR itemID) : m_itemID(itemID)
{
}

// Copies the ID without running the hook.
COPCNodeParameters::COPCNodeParameters(const COPCNodeParameters& other) : CObject(other), m_itemID(other.m_itemID)
{
}

// Goes through SetItemID so an overridden hook sees the change.
COPCNodeParameters& COPCNodeParameters::operator=(const COPCNodeParameters& other)
{
    SetItemID(other.m_itemID);
    return *this;
}

void COPCNodeParameters::SetItemID(const CString& itemID)
{
    if (itemID == m_itemID)
        return;
    CString previous = std::exchange(m_itemID, itemID);
    OnItemIDChanged(previous);
}
