/*
 * Keeps the three registration options and stores each through StoreWithChangeHook, with a lambda
 * that calls that option's virtual hook so a subclass hears of changes.
 */
#include "comhost/ComRegistrationParameters.h"

#include "foundation/mixins/StoreWithChangeHook.h"

void CComRegistrationParameters::SetInprocServer(DWORD enabled)
{
    StoreWithChangeHook(m_inprocServer, enabled, [this](DWORD old) { OnInprocServerChanged(old); });
}

void CComRegistrationParameters::SetLocalServer(DWORD enabled)
{
    StoreWithChangeHook(m_localServer, enabled, [this](DWORD old) { OnLocalServerChanged(old); });
}

void CComRegistrationParameters::SetService(DWORD enabled)
{
    StoreWithChangeHook(m_service, enabled, [this](DWORD old) { OnServiceChanged(old); });
}

void CComRegistrationParameters::Reset()
{
    // The fields are written directly, so no hook runs and a subclass's present flags keep their
    // values.
    m_inprocServer = 1;
    m_localServer = 1;
    m_service = 0;
}
