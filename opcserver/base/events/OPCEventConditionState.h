// The state of a condition: its attribute values, the active, enabled and acknowledged
// flags, the active subcondition, quality, the times of the last acknowledgement and of
// the last (in)activations, the acknowledger and the comment. A change of a flag, the
// quality, a time, the acknowledger or the comment runs its hook with the old value;
// the active subcondition changes without one.
#pragma once

#include "idl/OpcAe.h"
#include "opcserver/base/events/OPCEventAttributeValues.h"
#include "opcserver/base/events/OPCEventSubcondition.h"
#include "platform/String.h"

class COPCEventConditionState : public COPCEventAttributeValues
{
public:
    COPCEventConditionState() = default;
    COPCEventConditionState(const COPCEventConditionState&) = delete;
    COPCEventConditionState& operator=(const COPCEventConditionState&) = delete;

    // The attribute values (no hook), then each field with its hook on a change; onto
    // itself: nothing.
    void Assign(const COPCEventConditionState& other);
    // Takes the structure's state bits, active subcondition, quality, times,
    // acknowledger and comment (wide texts become narrow in the thread's ANSI code
    // page); its event attributes are not taken.
    void AssignState(const OPCCONDITIONSTATE& state);

    void SetAcknowledgerID(LPCSTR acknowledgerId);
    void SetComment(LPCSTR comment);

    bool IsActive() const { return m_active; }
    bool IsEnabled() const { return m_enabled; }
    bool IsAcked() const { return m_acked; }
    const COPCEventSubcondition& GetActiveSubcondition() const { return m_activeSubcondition; }
    WORD GetQuality() const { return m_quality; }
    const FILETIME& GetLastAckTime() const { return m_lastAckTime; }
    const FILETIME& GetSubcondLastActive() const { return m_subcondLastActive; }
    const FILETIME& GetCondLastActive() const { return m_condLastActive; }
    const FILETIME& GetCondLastInactive() const { return m_condLastInactive; }
    const CString& GetAcknowledgerID() const { return m_acknowledgerId; }
    const CString& GetComment() const { return m_comment; }

protected:
    virtual void OnActiveChanged(bool oldValue) { (void)oldValue; }
    virtual void OnEnabledChanged(bool oldValue) { (void)oldValue; }
    virtual void OnAckedChanged(bool oldValue) { (void)oldValue; }
    virtual void OnQualityChanged(WORD oldValue) { (void)oldValue; }
    virtual void OnLastAckTimeChanged(const FILETIME& oldValue) { (void)oldValue; }
    virtual void OnSubcondLastActiveChanged(const FILETIME& oldValue) { (void)oldValue; }
    virtual void OnCondLastActiveChanged(const FILETIME& oldValue) { (void)oldValue; }
    virtual void OnCondLastInactiveChanged(const FILETIME& oldValue) { (void)oldValue; }
    virtual void OnAcknowledgerIDChanged(const CString& oldValue) { (void)oldValue; }
    virtual void OnCommentChanged(const CString& oldValue) { (void)oldValue; }

private:
    void SetActive(bool active);
    void SetEnabled(bool enabled);
    void SetAcked(bool acked);
    void SetQuality(WORD quality);
    void SetTimes(const FILETIME& lastAck, const FILETIME& subcondLastActive, const FILETIME& condLastActive,
                  const FILETIME& condLastInactive);

    bool m_active = false;
    bool m_enabled = true;
    bool m_acked = true;
    COPCEventSubcondition m_activeSubcondition;
    WORD m_quality = 0;
    FILETIME m_lastAckTime{};
    FILETIME m_subcondLastActive{};
    FILETIME m_condLastActive{};
    FILETIME m_condLastInactive{};
    CString m_acknowledgerId;
    CString m_comment;
};
