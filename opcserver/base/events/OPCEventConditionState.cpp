#include "opcserver/base/events/OPCEventConditionState.h"

#include "foundation/time/FileTime.h"

namespace
{
// Stores the value and runs the hook with the old one when it changed.
template <class T, class Equal, class Hook>
void Change(T& field, const T& value, Equal equal, Hook hook)
{
    if (equal(field, value))
        return;
    const T oldValue = field;
    field = value;
    hook(oldValue);
}

bool SameFlag(bool a, bool b)
{
    return a == b;
}

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return IsEqualFileTime(&a, &b);
}

bool SameText(const CString& a, const CString& b)
{
    return a == b;
}
}

void COPCEventConditionState::SetActive(bool active)
{
    Change(m_active, active, SameFlag, [this](bool old) { OnActiveChanged(old); });
}

void COPCEventConditionState::SetEnabled(bool enabled)
{
    Change(m_enabled, enabled, SameFlag, [this](bool old) { OnEnabledChanged(old); });
}

void COPCEventConditionState::SetAcked(bool acked)
{
    Change(m_acked, acked, SameFlag, [this](bool old) { OnAckedChanged(old); });
}

void COPCEventConditionState::SetQuality(WORD quality)
{
    Change(m_quality, quality, [](WORD a, WORD b) { return a == b; }, [this](WORD old) { OnQualityChanged(old); });
}

void COPCEventConditionState::SetTimes(const FILETIME& lastAck, const FILETIME& subcondLastActive,
                                       const FILETIME& condLastActive, const FILETIME& condLastInactive)
{
    Change(m_lastAckTime, lastAck, SameTime, [this](const FILETIME& old) { OnLastAckTimeChanged(old); });
    Change(m_subcondLastActive, subcondLastActive, SameTime,
           [this](const FILETIME& old) { OnSubcondLastActiveChanged(old); });
    Change(m_condLastActive, condLastActive, SameTime, [this](const FILETIME& old) { OnCondLastActiveChanged(old); });
    Change(m_condLastInactive, condLastInactive, SameTime,
           [this](const FILETIME& old) { OnCondLastInactiveChanged(old); });
}

void COPCEventConditionState::SetAcknowledgerID(LPCSTR acknowledgerId)
{
    Change(m_acknowledgerId, CString(acknowledgerId), SameText,
           [this](const CString& old) { OnAcknowledgerIDChanged(old); });
}

void COPCEventConditionState::SetComment(LPCSTR comment)
{
    Change(m_comment, CString(comment), SameText, [this](const CString& old) { OnCommentChanged(old); });
}

void COPCEventConditionState::Assign(const COPCEventConditionState& other)
{
    if (&other == this)
        return;
    COPCEventAttributeValues::Assign(other);
    SetActive(other.m_active);
    SetEnabled(other.m_enabled);
    SetAcked(other.m_acked);
    m_activeSubcondition.Assign(other.m_activeSubcondition);
    SetQuality(other.m_quality);
    SetTimes(other.m_lastAckTime, other.m_subcondLastActive, other.m_condLastActive, other.m_condLastInactive);
    SetAcknowledgerID(other.m_acknowledgerId);
    SetComment(other.m_comment);
}

void COPCEventConditionState::AssignState(const OPCCONDITIONSTATE& state)
{
    SetActive((state.wState & OPC_CONDITION_ACTIVE) != 0);
    SetEnabled((state.wState & OPC_CONDITION_ENABLED) != 0);
    SetAcked((state.wState & OPC_CONDITION_ACKED) != 0);
    m_activeSubcondition.SetName(CString(state.szActiveSubCondition));
    m_activeSubcondition.SetDefinition(CString(state.szASCDefinition));
    m_activeSubcondition.SetSeverity(state.dwASCSeverity);
    m_activeSubcondition.SetDescription(CString(state.szASCDescription));
    SetQuality(state.wQuality);
    SetTimes(state.ftLastAckTime, state.ftSubCondLastActive, state.ftCondLastActive, state.ftCondLastInactive);
    SetAcknowledgerID(CString(state.szAcknowledgerID));
    SetComment(CString(state.szComment));
}
