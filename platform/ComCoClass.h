// The class-object part of a creatable class T with class ID *pclsid: what its object
// map entry needs (OBJECT_ENTRY). T adds its registration routine
// (DECLARE_REGISTRY_RESOURCEID) and, when it has categories, a category map.
#pragma once

#include "platform/ComClassFactory.h"
#include "platform/ComCreator.h"
#include "platform/ComObject.h"
#include "platform/ObjectMapEntry.h"

template <class T, const CLSID* pclsid>
class CComCoClass
{
public:
    static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }
    static LPCSTR GetObjectDescription() noexcept { return nullptr; }
    static const CategoryMapEntry* GetCategoryMap() noexcept { return nullptr; }

    // The instance creator: a new CComObject<T> queried for iid.
    static HRESULT CreateObject(IUnknown* outer, REFIID iid, void** ppv) noexcept
    {
        return CComCreator<CComObject<T>>::CreateInstance(outer, iid, ppv);
    }
    // The class-object creator.
    static HRESULT CreateClassObject(ComCreatorFunction instanceCreator, REFIID iid, void** ppv) noexcept
    {
        return CComClassFactory::CreateClassObject(instanceCreator, iid, ppv);
    }
};
