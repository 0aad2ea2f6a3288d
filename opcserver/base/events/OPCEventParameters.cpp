/*
 * Copies and compares a single event: first the attribute values through the base class, then each
 * of its own fields. The copy constructor and Assign both copy the attribute map without running
 * OnAttributeChanged.
 */
#include "opcserver/base/events/OPCEventParameters.h"

#include "foundation/time/FileTime.h"

COPCEventParameters::COPCEventParameters(const COPCEventParameters& other)
    : CObject(other), COPCEventAttributeValues(other), m_source(other.m_source), m_time(other.m_time),
      m_message(other.m_message), m_eventType(other.m_eventType), m_eventCategory(other.m_eventCategory),
      m_severity(other.m_severity), m_actorId(other.m_actorId)
{
}

// The attribute map starts empty.
COPCEventParameters::COPCEventParameters(LPCSTR source, DWORD eventType, DWORD category, DWORD severity,
                                         LPCSTR message)
    : m_source(source), m_message(message), m_eventType(eventType), m_eventCategory(category), m_severity(severity)
{
}

void COPCEventParameters::Assign(const COPCEventParameters& other)
{
    if (&other == this)
        return;
    // The base copy runs first and fires no OnAttributeChanged.
    COPCEventAttributeValues::Assign(other);
    m_source = other.m_source;
    m_time = other.m_time;
    m_message = other.m_message;
    m_eventType = other.m_eventType;
    m_eventCategory = other.m_eventCategory;
    m_severity = other.m_severity;
    m_actorId = other.m_actorId;
}

bool COPCEventParameters::IsEqual(const COPCEventParameters& other) const
{
    // Attribute values compare first; the time compares by IsEqualFileTime and the texts by
    // CString ==, so case matters.
    return COPCEventAttributeValues::IsEqual(other) && m_source == other.m_source &&
           IsEqualFileTime(&m_time, &other.m_time) && m_message == other.m_message &&
           m_eventType == other.m_eventType && m_eventCategory == other.m_eventCategory &&
           m_severity == other.m_severity && m_actorId == other.m_actorId;
}
