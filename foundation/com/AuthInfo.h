// Owner of one COAUTHINFO. The principal name and the identity are always NULL here:
// only the plain fields are held and copied.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <objbase.h>

class CAuthInfo : public CObject
{
public:
    CAuthInfo() { Clear(); }
    // Copies the five plain fields; a source with a principal name or an identity
    // raises CInvalidArgException.
    explicit CAuthInfo(const COAUTHINFO& source);
    CAuthInfo(const CAuthInfo& other) = default;
    CAuthInfo& operator=(const CAuthInfo& other) = default;

    // RPC_C_AUTHN_NONE, RPC_C_AUTHZ_NONE, RPC_C_AUTHN_LEVEL_NONE,
    // RPC_C_IMP_LEVEL_IMPERSONATE, EOAC_NONE.
    static CAuthInfo MakeDefault();

    virtual void Clear();

    DWORD GetAuthnSvc() const { return m_info.dwAuthnSvc; }
    void SetAuthnSvc(DWORD value) { m_info.dwAuthnSvc = value; }
    DWORD GetAuthzSvc() const { return m_info.dwAuthzSvc; }
    void SetAuthzSvc(DWORD value) { m_info.dwAuthzSvc = value; }
    DWORD GetAuthnLevel() const { return m_info.dwAuthnLevel; }
    void SetAuthnLevel(DWORD value) { m_info.dwAuthnLevel = value; }
    DWORD GetImpersonationLevel() const { return m_info.dwImpersonationLevel; }
    void SetImpersonationLevel(DWORD value) { m_info.dwImpersonationLevel = value; }
    DWORD GetCapabilities() const { return m_info.dwCapabilities; }
    void SetCapabilities(DWORD value) { m_info.dwCapabilities = value; }
    // Narrowed with the thread's ANSI code page; empty while NULL.
    CString GetServerPrincName() const;
    // Only NULL is accepted.
    void SetServerPrincName(LPWSTR name);
    void SetAuthIdentityData(COAUTHIDENTITY* identity);

    COAUTHINFO* Get() { return &m_info; }
    const COAUTHINFO* Get() const { return &m_info; }

private:
    COAUTHINFO m_info;
};
