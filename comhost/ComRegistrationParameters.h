// Which registration kinds of a COM server are switched on: in-process server, local
// server, Windows service. Each option is a DWORD (0 off); a change runs its hook with
// the old value.
#pragma once

#include "foundation/mixins/Resetable.h"

#include <windows.h>

class CComRegistrationParameters : public virtual CResetable, public virtual CObject
{
public:
    CComRegistrationParameters() = default;

    DWORD GetInprocServer() const { return m_inprocServer; }
    DWORD GetLocalServer() const { return m_localServer; }
    DWORD GetService() const { return m_service; }
    // Each stores the option and, when it changed, runs its hook with the old value.
    void SetInprocServer(DWORD enabled);
    void SetLocalServer(DWORD enabled);
    void SetService(DWORD enabled);

    // In-process 1, local server 1, service 0; no hook runs.
    void Reset() override;

protected:
    virtual void OnInprocServerChanged(DWORD oldValue) { (void)oldValue; }
    virtual void OnLocalServerChanged(DWORD oldValue) { (void)oldValue; }
    virtual void OnServiceChanged(DWORD oldValue) { (void)oldValue; }

private:
    DWORD m_inprocServer = 0;
    DWORD m_localServer = 0;
    DWORD m_service = 0;
};
