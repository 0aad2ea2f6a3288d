/*
 * Copies, compares and edits the condition part of an event. The header's three state setters all
 * go through SetStateBit, which changes one bit of the new state and leaves the other bits as they
 * were.
 */
#include "opcserver/base/events/OPCConditionEventParameters.h"

#include "foundation/time/FileTime.h"

void COPCConditionEventParameters::Assign(const COPCConditionEventParameters& other)
{
    if (&other == this)
        return;
    m_conditionName = other.m_conditionName;
    m_subconditionName = other.m_subconditionName;
    m_changeMask = other.m_changeMask;
    m_newState = other.m_newState;
    m_quality = other.m_quality;
    m_ackRequired = other.m_ackRequired;
    m_activeTime = other.m_activeTime;
    m_cookie = other.m_cookie;
}

bool COPCConditionEventParameters::IsEqual(const COPCConditionEventParameters& other) const
{
    // True only when every field matches: names by CString ==, the active time through
    // IsEqualFileTime.
    return m_conditionName == other.m_conditionName && m_subconditionName == other.m_subconditionName &&
           m_changeMask == other.m_changeMask && m_newState == other.m_newState && m_quality == other.m_quality &&
           m_ackRequired == other.m_ackRequired && IsEqualFileTime(&m_activeTime, &other.m_activeTime) &&
           m_cookie == other.m_cookie;
}

WORD COPCConditionEventParameters::SetStateBit(WORD bit, bool set)
{
    // Example: new state 0x3, bit 0x2 and set false give 0x3 & ~0x2 = 0x1.
    m_newState = static_cast<WORD>(set ? (m_newState | bit) : (m_newState & ~bit));
    return m_newState;
}
