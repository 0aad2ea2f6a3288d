/*
 * Copies the name, definition, severity and description of another subcondition, because copy
 * assignment is deleted; assigning an object onto itself returns at once.
 */
#include "opcserver/base/events/OPCEventSubcondition.h"

void COPCEventSubcondition::Assign(const COPCEventSubcondition& other)
{
    if (&other == this)
        return;
    m_name = other.m_name;
    m_definition = other.m_definition;
    m_severity = other.m_severity;
    m_description = other.m_description;
}
