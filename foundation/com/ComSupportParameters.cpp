/*
 * Stores the two call-security flags, reads them through CAbstractRegistry::ReadBool, writes them
 * as DWORD 1 or 0, and compares them with the call-security flag mattering only while custom
 * security is used.
 */
#include "foundation/com/ComSupportParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

namespace
{
const char UseCustomSecurityName[] = "UseCustomSecurity";
const char TurnOffCallSecurityName[] = "TurnOffCallSecurity";
} // namespace

void CComSupportParameters::Reset()
{
    m_useCustomSecurity = DefaultUseCustomSecurity;
    m_turnOffCallSecurity = DefaultTurnOffCallSecurity;
}

void CComSupportParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadBool(UseCustomSecurityName, m_useCustomSecurity);
    store->ReadBool(TurnOffCallSecurityName, m_turnOffCallSecurity);
}

void CComSupportParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteDWORD(UseCustomSecurityName, m_useCustomSecurity ? 1 : 0);
    store->WriteDWORD(TurnOffCallSecurityName, m_turnOffCallSecurity ? 1 : 0);
}

bool CComSupportParameters::operator==(const CComSupportParameters& other) const
{
    // With custom security off the other flag is ignored: {false, true} equals {false, false}, but
    // {true, true} differs from {true, false}.
    return m_useCustomSecurity == other.m_useCustomSecurity &&
           (!m_useCustomSecurity || m_turnOffCallSecurity == other.m_turnOffCallSecurity);
}
