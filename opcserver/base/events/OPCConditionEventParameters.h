// The condition part of an event: condition and subcondition names, change mask, new
// state (enabled, active, acknowledged bits), quality, acknowledgement flag, active
// time and cookie.
#pragma once

#include "idl/OpcAe.h"
#include "platform/Object.h"
#include "platform/String.h"

class COPCConditionEventParameters : public virtual CObject
{
public:
    // Default: empty names, and masks, quality, flag, time and cookie all zero, so every state bit
    // reads clear.
    COPCConditionEventParameters() = default;
    COPCConditionEventParameters(const COPCConditionEventParameters& other) = default;
    // Plain assignment is removed, so copying onto an existing object goes through Assign.
    COPCConditionEventParameters& operator=(const COPCConditionEventParameters&) = delete;

    // Every field; onto itself: nothing.
    void Assign(const COPCConditionEventParameters& other);
    // Fields compare one by one, so two objects that differ only in the change mask are unequal.
    bool IsEqual(const COPCConditionEventParameters& other) const;

    // Each reads one bit of the new state and ignores the change mask.
    bool IsEnabled() const { return (m_newState & OPC_CONDITION_ENABLED) != 0; }
    bool IsActive() const { return (m_newState & OPC_CONDITION_ACTIVE) != 0; }
    bool IsAcked() const { return (m_newState & OPC_CONDITION_ACKED) != 0; }
    // Each sets or clears its bit of the new state and returns the new state.
    WORD SetEnabled(bool enabled) { return SetStateBit(OPC_CONDITION_ENABLED, enabled); }
    WORD SetActive(bool active) { return SetStateBit(OPC_CONDITION_ACTIVE, active); }
    WORD SetAcked(bool acked) { return SetStateBit(OPC_CONDITION_ACKED, acked); }

    const CString& GetConditionName() const { return m_conditionName; }
    // Each setter stores its value as given and touches no other field; in particular, none
    // updates the change mask.
    void SetConditionName(LPCSTR name) { m_conditionName = name; }
    const CString& GetSubconditionName() const { return m_subconditionName; }
    void SetSubconditionName(LPCSTR name) { m_subconditionName = name; }
    WORD GetChangeMask() const { return m_changeMask; }
    void SetChangeMask(WORD mask) { m_changeMask = mask; }
    WORD GetNewState() const { return m_newState; }
    void SetNewState(WORD state) { m_newState = state; }
    WORD GetQuality() const { return m_quality; }
    void SetQuality(WORD quality) { m_quality = quality; }
    // A BOOL, so any nonzero value counts as required, but IsEqual compares the stored values:
    // TRUE and 2 differ.
    BOOL GetAckRequired() const { return m_ackRequired; }
    void SetAckRequired(BOOL required) { m_ackRequired = required; }
    const FILETIME& GetActiveTime() const { return m_activeTime; }
    void SetActiveTime(const FILETIME& time) { m_activeTime = time; }
    DWORD GetCookie() const { return m_cookie; }
    void SetCookie(DWORD cookie) { m_cookie = cookie; }

private:
    WORD SetStateBit(WORD bit, bool set);

    CString m_conditionName;
    CString m_subconditionName;
    WORD m_changeMask = 0;
    WORD m_newState = 0;
    WORD m_quality = 0;
    BOOL m_ackRequired = FALSE;
    // Value-initialized, so the active time reads as zero until SetActiveTime.
    FILETIME m_activeTime{};
    DWORD m_cookie = 0;
};
