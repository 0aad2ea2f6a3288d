/*
 * Builds a category whose attribute ID set is empty and uses the header's block size.
 */
#include "opcserver/base/events/OPCEventCategory.h"

COPCEventCategory::COPCEventCategory(DWORD id, DWORD eventType, LPCSTR description)
    : CDescribed(description), CIdentified<DWORD>(id), m_eventType(eventType), m_attributeIDs(AttributeSetBlockSize)
{
}
