#include "comhost/ComRegistrationParameters.h"

namespace
{
// Stores the value; true when it changed, with the old value in oldValue.
bool Change(DWORD& field, DWORD value, DWORD& oldValue)
{
    oldValue = field;
    field = value;
    return oldValue != value;
}
}

void CComRegistrationParameters::SetInprocServer(DWORD enabled)
{
    DWORD oldValue = 0;
    if (Change(m_inprocServer, enabled, oldValue))
        OnInprocServerChanged(oldValue);
}

void CComRegistrationParameters::SetLocalServer(DWORD enabled)
{
    DWORD oldValue = 0;
    if (Change(m_localServer, enabled, oldValue))
        OnLocalServerChanged(oldValue);
}

void CComRegistrationParameters::SetService(DWORD enabled)
{
    DWORD oldValue = 0;
    if (Change(m_service, enabled, oldValue))
        OnServiceChanged(oldValue);
}

void CComRegistrationParameters::Reset()
{
    m_inprocServer = 1;
    m_localServer = 1;
    m_service = 0;
}
