// One row of the component's item-property table: an OPC property ID with its
// description, the VARTYPE clients are told for its value, and its short name.
#pragma once

#include "foundation/mixins/Named.h"
#include "platform/String.h"

#include <windows.h>

class CQELProperty : public CNamed
{
public:
    // Not allowed: raises the invalid-argument exception.
    CQELProperty();
    // The description is a text or a number below 0x10000 naming a string resource;
    // NULL gives the empty text.
    CQELProperty(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name);
    ~CQELProperty() override;

    DWORD GetID() const noexcept { return m_id; }
    CString GetDescription() const { return m_description; }
    VARTYPE GetDataType() const noexcept { return m_dataType; }

private:
    DWORD m_id = 0;
    CString m_description;
    VARTYPE m_dataType = VT_EMPTY;
};
