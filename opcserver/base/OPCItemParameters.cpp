/*
 * Implements the item parameters on top of the node parameters, which hold the item ID. The access
 * path and requested data type follow the same pattern as the ID: compare, store, then call the
 * hook with the old value. Assignment runs the node part first.
 */
#include "opcserver/base/OPCItemParameters.h"

#include <utility>

// The item ID goes to the node base; the access path becomes a CString by the same text rules.
COPCItemParameters::COPCItemParameters(LPCSTR itemID, LPCSTR accessPath, VARTYPE requestedDataType)
    : COPCNodeParameters(itemID), m_accessPath(accessPath), m_requestedDataType(requestedDataType)
{
}

// CObject is a virtual base, so it is built by the most derived class; naming it here copies it
// rather than default-constructing it when an item is the complete object.
COPCItemParameters::COPCItemParameters(const COPCItemParameters& other)
    : CObject(other), COPCNodeParameters(other), m_accessPath(other.m_accessPath),
      m_requestedDataType(other.m_requestedDataType)
{
}

COPCItemParameters& COPCItemParameters::operator=(const COPCItemParameters& other)
{
    // The item ID's hook runs before those of the access path and the data type.
    COPCNodeParameters::operator=(other);
    SetAccessPath(other.m_accessPath);
    SetRequestedDataType(other.m_requestedDataType);
    return *this;
}

void COPCItemParameters::SetAccessPath(const CString& accessPath)
{
    if (accessPath == m_accessPath)
        return;
    // std::exchange stores the new path and hands back the old one for the hook.
    CString previous = std::exchange(m_accessPath, accessPath);
    OnAccessPathChanged(previous);
}

void COPCItemParameters::SetRequestedDataType(VARTYPE type)
{
    if (type == m_requestedDataType)
        return;
    const VARTYPE previous = std::exchange(m_requestedDataType, type);
    OnRequestedDataTypeChanged(previous);
}
