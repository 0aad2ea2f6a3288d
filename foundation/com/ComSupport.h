// The process's COM set-up: the multithreaded apartment and the process-wide call
// security, from the two parameter parts (loaded, saved and reset in this order).
#pragma once

#include "foundation/com/ComInstantiationParameters.h"
#include "foundation/com/ComSupportParameters.h"

#include <memory>

class CComSupport : public virtual CComSupportParameters, public virtual CComInstantiationParameters
{
public:
    CComSupport() = default;
    CComSupport(const CComSupportParameters& support, const CComInstantiationParameters& instantiation);

    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;
    void Reset() override;

    bool operator==(const CComSupport& other) const;

    virtual std::unique_ptr<CComSupport> Clone() const;
    virtual void Uninitialize();
    // CoInitializeEx for the multithreaded apartment; its result unchanged.
    virtual HRESULT Initialize();
    // Sets the process's call security (once per process); S_OK without custom security.
    virtual HRESULT InitializeSecurity();
    virtual HRESULT SetProxyBlanket(IUnknown* proxy);
    // RPC_C_AUTHN_LEVEL_NONE with call security turned off, else RPC_C_AUTHN_LEVEL_CONNECT.
    virtual DWORD GetAuthenticationLevel();
    virtual DWORD GetProxyAuthenticationLevel();
    virtual DWORD GetImpersonationLevel();

protected:
    // The one call into COM's process security; a seam for tests.
    virtual HRESULT CallCoInitializeSecurity(PSECURITY_DESCRIPTOR descriptor, DWORD authenticationLevel,
                                             DWORD impersonationLevel);
};
