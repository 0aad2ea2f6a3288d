// One level of an event-log writer's filter: the event types, categories and event ids
// it lets through, or every event at the all-matching level.
#pragma once

#include "foundation/mixins/Set.h"
#include "platform/Object.h"

#include <windows.h>

#include <climits>

class CEventLevelDefinition : public virtual CObject
{
public:
    // The level whose definition matches every event.
    static constexpr int MatchAllLevel = INT_MAX;

    explicit CEventLevelDefinition(int level);

    int GetLevel() const { return m_level; }
    bool MatchesAll() const { return m_matchesAll; }

    void AddEventType(WORD type) { m_eventTypes.Add(type); }
    void AddCategory(WORD category) { m_categories.Add(category); }
    void AddEventId(DWORD eventId) { m_eventIds.Add(eventId); }

    bool HasEventType(WORD type) const { return m_eventTypes.Contains(type); }
    bool HasCategory(WORD category) const { return m_categories.Contains(category); }
    bool HasEventId(DWORD eventId) const { return m_eventIds.Contains(eventId); }

    // All-matching, or any one of type, category or id is in its set.
    bool Matches(WORD type, WORD category, DWORD eventId) const;

private:
    int m_level;
    bool m_matchesAll;
    CSet<WORD, WORD> m_eventTypes;
    CSet<WORD, WORD> m_categories;
    CSet<DWORD, DWORD> m_eventIds;
};
