/*
 * Holds and persists how COM objects are to be created: a class-context mask, a flag that turns
 * off activation security, and authentication information owned through a unique_ptr. Changing the
 * flag through SetTurnOffActivationSecurity drives the information: setting it installs the
 * default CAuthInfo and clearing it drops it, while SetAuthInfo puts in a copy of any given
 * COAUTHINFO. Load and Save handle only the two settings through a CAbstractRegistry, and equality
 * ignores the information as well.
 */
#include "foundation/com/ComInstantiationParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

namespace
{
const char ClsCtxName[] = "ClsCtx";
const char TurnOffActivationSecurityName[] = "TurnOffActivationSecurity";
} // namespace

CComInstantiationParameters::CComInstantiationParameters(const CComInstantiationParameters& other)
    : CObject(other), CResetable(other), CRegistrable(other), m_clsCtx(other.m_clsCtx),
      m_turnOffActivationSecurity(other.m_turnOffActivationSecurity)
{
    // Copying goes through SetAuthInfo so each object owns its own CAuthInfo; a NULL from the
    // other side leaves this one without any.
    SetAuthInfo(other.GetAuthInfo());
}

CComInstantiationParameters& CComInstantiationParameters::operator=(const CComInstantiationParameters& other)
{
    if (this != &other)
    {
        m_clsCtx = other.m_clsCtx;
        m_turnOffActivationSecurity = other.m_turnOffActivationSecurity;
        SetAuthInfo(other.GetAuthInfo());
    }
    return *this;
}

void CComInstantiationParameters::Reset()
{
    m_clsCtx = DefaultClsCtx;
    SetTurnOffActivationSecurity(false);
}

void CComInstantiationParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadDWORD(ClsCtxName, m_clsCtx);
    // The current flag is passed in, so if the read leaves it untouched the flag stays as it was;
    // applying it through the setter keeps the information in step with the flag.
    int turnOff = m_turnOffActivationSecurity ? 1 : 0;
    store->ReadInt(TurnOffActivationSecurityName, turnOff);
    SetTurnOffActivationSecurity(turnOff != 0);
}

void CComInstantiationParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteDWORD(ClsCtxName, m_clsCtx);
    store->WriteBool(TurnOffActivationSecurityName, m_turnOffActivationSecurity);
}

void CComInstantiationParameters::SetTurnOffActivationSecurity(bool value)
{
    const bool old = m_turnOffActivationSecurity;
    if (old == value)
        return;
    m_turnOffActivationSecurity = value;
    UpdateAuthInfo(old);
}

void CComInstantiationParameters::SetAuthInfo(const COAUTHINFO* info)
{
    m_authInfo = info ? std::make_unique<CAuthInfo>(*info) : nullptr;
}

void CComInstantiationParameters::UpdateAuthInfo(bool)
{
    if (m_turnOffActivationSecurity)
        m_authInfo = std::make_unique<CAuthInfo>(CAuthInfo::MakeDefault());
    else
        m_authInfo.reset();
}

bool CComInstantiationParameters::operator==(const CComInstantiationParameters& other) const
{
    return m_clsCtx == other.m_clsCtx && m_turnOffActivationSecurity == other.m_turnOffActivationSecurity;
}
