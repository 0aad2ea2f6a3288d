/*
 * Joins the two parameter parts and turns them into COM calls. Load, Save and Reset run the
 * support part before the instantiation part, and equality needs both parts equal. Initialize
 * enters the multithreaded apartment; InitializeSecurity builds a CComSecurityDescriptor and
 * passes it through the virtual CallCoInitializeSecurity, and SetProxyBlanket applies the same
 * levels to one proxy. The level getters are virtual, so an override changes both calls.
 */
#include "foundation/com/ComSupport.h"

#include "foundation/com/ComSecurityDescriptor.h"
#include "foundation/com/HResult.h"
#include "platform/InvalidArgException.h"

CComSupport::CComSupport(const CComSupportParameters& support, const CComInstantiationParameters& instantiation)
    : CComSupportParameters(support), CComInstantiationParameters(instantiation)
{
}

void CComSupport::Load(CAbstractRegistry* store)
{
    CComSupportParameters::Load(store);
    CComInstantiationParameters::Load(store);
}

void CComSupport::Save(CAbstractRegistry* store)
{
    CComSupportParameters::Save(store);
    CComInstantiationParameters::Save(store);
}

void CComSupport::Reset()
{
    CComSupportParameters::Reset();
    CComInstantiationParameters::Reset();
}

bool CComSupport::operator==(const CComSupport& other) const
{
    return CComSupportParameters::operator==(other) && CComInstantiationParameters::operator==(other);
}

std::unique_ptr<CComSupport> CComSupport::Clone() const
{
    // *this is passed as both parts, so each base copy constructor takes its own slice of this
    // object.
    return std::make_unique<CComSupport>(*this, *this);
}

void CComSupport::Uninitialize()
{
    CoUninitialize();
}

HRESULT CComSupport::Initialize()
{
    return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

HRESULT CComSupport::InitializeSecurity()
{
    if (!GetUseCustomSecurity())
        return S_OK; // COM takes the AppID's and the machine's settings when needed

    CComSecurityDescriptor descriptor;
    const HRESULT built = descriptor.Build();
    if (FAILED(built))
        return CHECK_HRESULT(built);

    // Without call security COM checks no caller at all.
    PSECURITY_DESCRIPTOR checked = GetTurnOffCallSecurity() ? nullptr : descriptor.Get();
    // A NULL descriptor, with call security off, goes together with RPC_C_AUTHN_LEVEL_NONE from
    // GetAuthenticationLevel.
    const HRESULT hr = CallCoInitializeSecurity(checked, GetAuthenticationLevel(), GetImpersonationLevel());
    return CHResult(CHECK_HRESULT(hr));
}

HRESULT CComSupport::CallCoInitializeSecurity(PSECURITY_DESCRIPTOR descriptor, DWORD authenticationLevel,
                                              DWORD impersonationLevel)
{
    // -1 for the authentication services lets COM choose them; no capabilities beyond EOAC_NONE
    // are asked for.
    return CoInitializeSecurity(descriptor, -1, nullptr, nullptr, authenticationLevel, impersonationLevel, nullptr,
                                EOAC_NONE, nullptr);
}

HRESULT CComSupport::SetProxyBlanket(IUnknown* proxy)
{
    EnsureArgument(proxy != nullptr);
    if (!GetUseCustomSecurity())
        return S_OK;
    // Default authentication and authorisation services, principal, authentication information and
    // capabilities; only the two levels come from the getters.
    return CoSetProxyBlanket(proxy, RPC_C_AUTHN_DEFAULT, RPC_C_AUTHZ_DEFAULT, COLE_DEFAULT_PRINCIPAL,
                             GetProxyAuthenticationLevel(), GetImpersonationLevel(), COLE_DEFAULT_AUTHINFO,
                             EOAC_DEFAULT);
}

DWORD CComSupport::GetAuthenticationLevel()
{
    return GetTurnOffCallSecurity() ? RPC_C_AUTHN_LEVEL_NONE : RPC_C_AUTHN_LEVEL_CONNECT;
}

DWORD CComSupport::GetProxyAuthenticationLevel()
{
    // Goes through the virtual GetAuthenticationLevel, so an override of that also changes what
    // proxies get.
    return GetAuthenticationLevel();
}

DWORD CComSupport::GetImpersonationLevel()
{
    return RPC_C_IMP_LEVEL_IMPERSONATE;
}
