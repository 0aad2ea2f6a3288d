// How COM objects would be created: the class context and whether activation security
// is turned off (then with default authentication information). Settings (REG_DWORD):
// "ClsCtx", "TurnOffActivationSecurity".
#pragma once

#include "foundation/com/AuthInfo.h"
#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

#include <memory>

class CComInstantiationParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    // CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER
    static constexpr DWORD DefaultClsCtx = 23;

    CComInstantiationParameters() { CComInstantiationParameters::Reset(); }
    // Takes the class context, the flag and a copy of the authentication information.
    CComInstantiationParameters(const CComInstantiationParameters& other);
    CComInstantiationParameters& operator=(const CComInstantiationParameters& other);

    void Reset() override;
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    DWORD GetClsCtx() const { return m_clsCtx; }
    void SetClsCtx(DWORD value) { m_clsCtx = value; }
    bool GetTurnOffActivationSecurity() const { return m_turnOffActivationSecurity; }
    // Runs UpdateAuthInfo when the flag changes.
    void SetTurnOffActivationSecurity(bool value);

    // The held information, or NULL.
    COAUTHINFO* GetAuthInfo() const { return m_authInfo ? m_authInfo->Get() : nullptr; }
    // A copy of the given information, or none for NULL.
    void SetAuthInfo(const COAUTHINFO* info);

    bool operator==(const CComInstantiationParameters& other) const;

protected:
    // With the flag set the information becomes the default one; cleared, it goes.
    virtual void UpdateAuthInfo(bool oldValue);

private:
    DWORD m_clsCtx = DefaultClsCtx;
    bool m_turnOffActivationSecurity = false;
    std::unique_ptr<CAuthInfo> m_authInfo;
};
