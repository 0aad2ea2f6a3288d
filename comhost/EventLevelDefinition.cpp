/*
 * Builds a filter level that matches every event at MatchAllLevel and otherwise tests each event
 * against its three sets.
 */
#include "comhost/EventLevelDefinition.h"

CEventLevelDefinition::CEventLevelDefinition(int level) : m_level(level), m_matchesAll(level == MatchAllLevel)
{
}

bool CEventLevelDefinition::Matches(WORD type, WORD category, DWORD eventId) const
{
    return m_matchesAll || HasEventType(type) || HasCategory(category) || HasEventId(eventId);
}
