// The class object of a creatable class: IClassFactory over the class's instance
// creator. Every object it creates locks the module (CComObject), LockServer locks it
// too; the factory itself lives as CComObjectCached, whose first (registration)
// reference does not.
#pragma once

#include "platform/ComMap.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ObjectMapEntry.h"

#include <objbase.h>

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CComClassFactory)
        COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    STDMETHOD(LockServer)(BOOL fLock) override;

    void SetCreator(ComCreatorFunction creator) noexcept { m_creator = creator; }

    // The class-object creator of an object map entry: a new cached factory object
    // around instanceCreator, queried for iid.
    static HRESULT CreateClassObject(ComCreatorFunction instanceCreator, REFIID iid, void** ppv) noexcept;

private:
    ComCreatorFunction m_creator = nullptr;
};
