// One event: its attribute values, source, time, message, type, category, severity and
// actor.
#pragma once

#include "idl/OpcAe.h"
#include "opcserver/base/events/OPCEventAttributeValues.h"
#include "platform/String.h"

class COPCEventParameters : public COPCEventAttributeValues
{
public:
    static constexpr DWORD DefaultEventType = OPC_SIMPLE_EVENT;
    static constexpr DWORD DefaultSeverity = 1;

    COPCEventParameters() = default;
    COPCEventParameters(const COPCEventParameters& other);
    // source and message: a text, a string-resource id below 0x10000, or NULL. The
    // time stays 0 and the actor empty.
    COPCEventParameters(LPCSTR source, DWORD eventType, DWORD category, DWORD severity, LPCSTR message);
    COPCEventParameters& operator=(const COPCEventParameters&) = delete;

    // The attribute values and every field; onto itself: nothing.
    void Assign(const COPCEventParameters& other);
    bool IsEqual(const COPCEventParameters& other) const;

    const CString& GetSource() const { return m_source; }
    void SetSource(LPCSTR source) { m_source = source; }
    const FILETIME& GetTime() const { return m_time; }
    void SetTime(const FILETIME& time) { m_time = time; }
    const CString& GetMessage() const { return m_message; }
    void SetMessage(LPCSTR message) { m_message = message; }
    DWORD GetEventType() const { return m_eventType; }
    void SetEventType(DWORD eventType) { m_eventType = eventType; }
    DWORD GetEventCategory() const { return m_eventCategory; }
    void SetEventCategory(DWORD category) { m_eventCategory = category; }
    DWORD GetSeverity() const { return m_severity; }
    void SetSeverity(DWORD severity) { m_severity = severity; }
    const CString& GetActorID() const { return m_actorId; }
    void SetActorID(LPCSTR actorId) { m_actorId = actorId; }

private:
    CString m_source;
    FILETIME m_time{};
    CString m_message;
    DWORD m_eventType = DefaultEventType;
    DWORD m_eventCategory = 0;
    DWORD m_severity = DefaultSeverity;
    CString m_actorId;
};
