/*
 * Implements the owner of one COAUTHINFO that holds only its plain numeric fields. The constructor
 * and both pointer setters refuse any non-NULL principal name or identity, so copying the
 * structure member by member never copies a pointer.
 */
#include "foundation/com/AuthInfo.h"

#include "platform/InvalidArgException.h"

#include <cstring>

CAuthInfo::CAuthInfo(const COAUTHINFO& source)
{
    EnsureArgument(source.pwszServerPrincName == nullptr && source.pAuthIdentityData == nullptr);
    // Zeroes everything first, so both pointer fields are NULL before the five plain fields are
    // copied.
    Clear();
    m_info.dwAuthnSvc = source.dwAuthnSvc;
    m_info.dwAuthzSvc = source.dwAuthzSvc;
    m_info.dwAuthnLevel = source.dwAuthnLevel;
    m_info.dwImpersonationLevel = source.dwImpersonationLevel;
    m_info.dwCapabilities = source.dwCapabilities;
}

CAuthInfo CAuthInfo::MakeDefault()
{
    CAuthInfo info;
    info.SetAuthnSvc(RPC_C_AUTHN_NONE);
    info.SetAuthzSvc(RPC_C_AUTHZ_NONE);
    info.SetAuthnLevel(RPC_C_AUTHN_LEVEL_NONE);
    // The only non-zero choice here lets the server impersonate the client even though no
    // authentication is asked for.
    info.SetImpersonationLevel(RPC_C_IMP_LEVEL_IMPERSONATE);
    info.SetCapabilities(EOAC_NONE);
    return info;
}

void CAuthInfo::Clear()
{
    std::memset(&m_info, 0, sizeof(m_info));
}

CString CAuthInfo::GetServerPrincName() const
{
    return CString(m_info.pwszServerPrincName);
}

void CAuthInfo::SetServerPrincName(LPWSTR name)
{
    EnsureArgument(name == nullptr);
    // Only NULL passes the check above, so NULL is always what gets stored.
    m_info.pwszServerPrincName = nullptr;
}

void CAuthInfo::SetAuthIdentityData(COAUTHIDENTITY* identity)
{
    EnsureArgument(identity == nullptr);
    m_info.pAuthIdentityData = nullptr;
}
