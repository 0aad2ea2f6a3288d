// An event category: its ID, event type, description and the IDs of its attributes.
#pragma once

#include "foundation/mixins/Described.h"
#include "foundation/mixins/Identified.h"
#include "foundation/mixins/Set.h"

#include <windows.h>

using CDWordSet = CSet<DWORD, DWORD>;

class COPCEventCategory : public CDescribed, public CIdentified<DWORD>
{
public:
    static constexpr INT_PTR AttributeSetBlockSize = 10;

    // description: a text, a string-resource id below 0x10000, or NULL.
    COPCEventCategory(DWORD id, DWORD eventType, LPCSTR description);

    DWORD GetEventType() const { return m_eventType; }
    void AddAttributeID(DWORD id) { m_attributeIDs.Add(id); }
    bool HasAttributeID(DWORD id) const { return m_attributeIDs.Contains(id); }
    const CDWordSet& GetAttributeIDs() const { return m_attributeIDs; }
    CDWordSet& GetAttributeIDs() { return m_attributeIDs; }

private:
    DWORD m_eventType;
    CDWordSet m_attributeIDs;
};
