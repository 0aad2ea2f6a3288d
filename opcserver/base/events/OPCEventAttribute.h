// An attribute an event category may carry: its ID, data type and description.
#pragma once

#include "foundation/mixins/Described.h"
#include "foundation/mixins/Identified.h"

#include <wtypes.h>

class COPCEventAttribute : public CDescribed, public CIdentified<DWORD>
{
public:
    // description: a text, a string-resource id below 0x10000, or NULL.
    COPCEventAttribute(DWORD id, VARTYPE dataType, LPCSTR description)
        : CDescribed(description), CIdentified<DWORD>(id), m_dataType(dataType)
    {
    }
    COPCEventAttribute() : COPCEventAttribute(0, VT_EMPTY, nullptr) {}

    VARTYPE GetDataType() const { return m_dataType; }

private:
    VARTYPE m_dataType;
};
