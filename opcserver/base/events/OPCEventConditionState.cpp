/*
 * Keeps a condition's state and tells subclasses about each change. Every private setter passes
 * the new value to StoreWithChangeHook, together with its On...Changed hook, which receives the
 * old value. Assign copies the attribute values without hooks and then replays each field through
 * its setter. AssignState does the same from the OPC structure. Either one can therefore fire many
 * hooks in a single call, one per changed field.
 */
#include "opcserver/base/events/OPCEventConditionState.h"

#include "foundation/mixins/StoreWithChangeHook.h"
#include "foundation/time/FileTime.h"

namespace
{
// FILETIME has no ==, so the time setters pass this comparison to tell whether a time changed.
bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return IsEqualFileTime(&a, &b);
}
}

void COPCEventConditionState::SetActive(bool active)
{
    StoreWithChangeHook(m_active, active, [this](bool old) { OnActiveChanged(old); });
}

void COPCEventConditionState::SetEnabled(bool enabled)
{
    StoreWithChangeHook(m_enabled, enabled, [this](bool old) { OnEnabledChanged(old); });
}

void COPCEventConditionState::SetAcked(bool acked)
{
    StoreWithChangeHook(m_acked, acked, [this](bool old) { OnAckedChanged(old); });
}

void COPCEventConditionState::SetQuality(WORD quality)
{
    StoreWithChangeHook(m_quality, quality, [this](WORD old) { OnQualityChanged(old); });
}

void COPCEventConditionState::SetTimes(const FILETIME& lastAck, const FILETIME& subcondLastActive,
                                       const FILETIME& condLastActive, const FILETIME& condLastInactive)
{
    // One helper serves the four times: they share the comparison, and each brings its own hook.
    const auto storeTime = [](FILETIME& field, const FILETIME& value, auto hook) {
        StoreWithChangeHook(field, value, hook, SameTime);
    };
    // The times are stored in this order, so a hook that reads another time sees the earlier ones
    // already new and the later ones still old.
    storeTime(m_lastAckTime, lastAck, [this](const FILETIME& old) { OnLastAckTimeChanged(old); });
    storeTime(m_subcondLastActive, subcondLastActive, [this](const FILETIME& old) { OnSubcondLastActiveChanged(old); });
    storeTime(m_condLastActive, condLastActive, [this](const FILETIME& old) { OnCondLastActiveChanged(old); });
    storeTime(m_condLastInactive, condLastInactive, [this](const FILETIME& old) { OnCondLastInactiveChanged(old); });
}

void COPCEventConditionState::SetAcknowledgerID(LPCSTR acknowledgerId)
{
    // The pointer is wrapped in a CString, so old and new values compare by text.
    StoreWithChangeHook(m_acknowledgerId, CString(acknowledgerId),
                        [this](const CString& old) { OnAcknowledgerIDChanged(old); });
}

void COPCEventConditionState::SetComment(LPCSTR comment)
{
    StoreWithChangeHook(m_comment, CString(comment), [this](const CString& old) { OnCommentChanged(old); });
}

void COPCEventConditionState::Assign(const COPCEventConditionState& other)
{
    if (&other == this)
        return;
    // The attribute values come first, with no hook, so the field hooks that follow already see
    // the other's attributes.
    COPCEventAttributeValues::Assign(other);
    SetActive(other.m_active);
    SetEnabled(other.m_enabled);
    SetAcked(other.m_acked);
    // The subcondition is copied whole and fires no hook.
    m_activeSubcondition.Assign(other.m_activeSubcondition);
    SetQuality(other.m_quality);
    SetTimes(other.m_lastAckTime, other.m_subcondLastActive, other.m_condLastActive, other.m_condLastInactive);
    SetAcknowledgerID(other.m_acknowledgerId);
    SetComment(other.m_comment);
}

void COPCEventConditionState::AssignState(const OPCCONDITIONSTATE& state)
{
    // Each flag is one bit of wState; bits outside these three are ignored.
    SetActive((state.wState & OPC_CONDITION_ACTIVE) != 0);
    SetEnabled((state.wState & OPC_CONDITION_ENABLED) != 0);
    SetAcked((state.wState & OPC_CONDITION_ACKED) != 0);
    // The subcondition fields are set one by one, with no hook; its name, definition and
    // description are wide texts made narrow by CString.
    m_activeSubcondition.SetName(CString(state.szActiveSubCondition));
    m_activeSubcondition.SetDefinition(CString(state.szASCDefinition));
    m_activeSubcondition.SetSeverity(state.dwASCSeverity);
    m_activeSubcondition.SetDescription(CString(state.szASCDescription));
    SetQuality(state.wQuality);
    SetTimes(state.ftLastAckTime, state.ftSubCondLastActive, state.ftCondLastActive, state.ftCondLastInactive);
    SetAcknowledgerID(CString(state.szAcknowledgerID));
    SetComment(CString(state.szComment));
}
