// Whether the process sets its own COM call security, and whether that security checks
// callers at all. Settings (REG_DWORD): "UseCustomSecurity", "TurnOffCallSecurity".
#pragma once

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

class CComSupportParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    static constexpr bool DefaultUseCustomSecurity = true;
    static constexpr bool DefaultTurnOffCallSecurity = false;

    CComSupportParameters() { CComSupportParameters::Reset(); }
    CComSupportParameters(const CComSupportParameters& other) = default;
    CComSupportParameters& operator=(const CComSupportParameters& other) = default;

    void Reset() override;
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    bool GetUseCustomSecurity() const { return m_useCustomSecurity; }
    void SetUseCustomSecurity(bool value) { m_useCustomSecurity = value; }
    bool GetTurnOffCallSecurity() const { return m_turnOffCallSecurity; }
    void SetTurnOffCallSecurity(bool value) { m_turnOffCallSecurity = value; }

    // The call-security flag counts only while custom security is used.
    bool operator==(const CComSupportParameters& other) const;

private:
    bool m_useCustomSecurity;
    bool m_turnOffCallSecurity;
};
