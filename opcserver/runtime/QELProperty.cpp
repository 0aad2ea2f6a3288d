#include "opcserver/runtime/QELProperty.h"

#include "platform/InvalidArgException.h"

CQELProperty::CQELProperty()
{
    // A property row without its ID and type would describe nothing.
    ThrowInvalidArgException();
}

CQELProperty::CQELProperty(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name)
    : CNamed(name), m_id(id), m_description(description), m_dataType(dataType)
{
}

CQELProperty::~CQELProperty() = default;
