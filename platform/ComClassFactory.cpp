/*
 * Implements the class factory: CreateInstance passes each request to the creator set by
 * SetCreator, and CreateClassObject wraps a creator in a new cached factory object and queries it
 * for the requested interface.
 */
#include "platform/ComClassFactory.h"

#include "platform/ComModule.h"
#include "platform/ComObjectCached.h"
#include "platform/ExceptionBarrier.h"

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // Without a prior SetCreator the factory has nothing to call.
    if (!m_creator)
        return E_UNEXPECTED;
    return ExceptionBarrier([&] { return m_creator(nullptr, riid, ppvObject); });
}

STDMETHODIMP CComClassFactory::LockServer(BOOL fLock)
{
    return ExceptionBarrier([&] {
        // With no module, LockServer still returns S_OK but counts nothing.
        if (CComModule* module = CComModule::GetModule()) {
            if (fLock)
                module->Lock();
            else
                module->Unlock();
        }
        return S_OK;
    });
}

HRESULT CComClassFactory::CreateClassObject(ComCreatorFunction instanceCreator, REFIID iid, void** ppv) noexcept
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CComObjectCached<CComClassFactory>* factory = nullptr;
    HRESULT hr = CComObjectCached<CComClassFactory>::CreateInstance(&factory);
    if (FAILED(hr))
        return hr;
    factory->SetCreator(instanceCreator);
    factory->AddRef(); // a failed query destroys it again
    hr = factory->QueryInterface(iid, ppv);
    // On success the reference from the query belongs to the caller; this Release only balances
    // the AddRef above.
    factory->Release();
    return hr;
}
