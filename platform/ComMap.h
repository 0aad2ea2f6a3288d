// Interface maps: the table QueryInterface answers from, written in the class body:
//     BEGIN_COM_MAP(CMyObject)
//         COM_INTERFACE_ENTRY(IMyInterface)     // the first entry is the identity (IUnknown)
//         COM_INTERFACE_ENTRY2(IUnknownBase, IViaThis)
//         COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(IID_IEnumString, CMyTearOff, m_tearOff)
//     END_COM_MAP()
// The map gives the class GetUnknown() (the identity, no reference added) and
// _InternalQueryInterface(iid, ppv), which CComObject's QueryInterface calls.
#pragma once

#include "platform/ComCachedTearOffObject.h"

#include <objbase.h>

#define BEGIN_COM_MAP(className)                                                        \
public:                                                                                 \
    IUnknown* GetUnknown() noexcept                                                     \
    {                                                                                   \
        void* identity = nullptr;                                                       \
        _ComMapFind(IID_IUnknown, true, false, &identity);                              \
        return static_cast<IUnknown*>(identity);                                        \
    }                                                                                   \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv) noexcept                    \
    {                                                                                   \
        if (!ppv)                                                                       \
            return E_POINTER;                                                           \
        *ppv = nullptr;                                                                 \
        return _ComMapFind(iid, IsEqualIID(iid, IID_IUnknown), true, ppv);              \
    }                                                                                   \
    HRESULT _ComMapFind(REFIID iid, bool identity, bool addRef, void** ppv) noexcept    \
    {                                                                                   \
        static_cast<void>(iid);                                                         \
        static_cast<void>(identity);                                                    \
        static_cast<void>(addRef);

#define COM_INTERFACE_ENTRY_IID(iidValue, Interface)                                    \
        if (identity || IsEqualIID(iid, iidValue)) {                                    \
            Interface* found = static_cast<Interface*>(this);                           \
            if (addRef)                                                                 \
                found->AddRef();                                                        \
            *ppv = found;                                                               \
            return S_OK;                                                                \
        }

#define COM_INTERFACE_ENTRY(Interface) COM_INTERFACE_ENTRY_IID(__uuidof(Interface), Interface)

// An interface reached through one of several bases that derive from it.
#define COM_INTERFACE_ENTRY2(Interface, Via)                                            \
        if (identity || IsEqualIID(iid, __uuidof(Interface))) {                         \
            Interface* found = static_cast<Interface*>(static_cast<Via*>(this));        \
            if (addRef)                                                                 \
                found->AddRef();                                                        \
            *ppv = found;                                                               \
            return S_OK;                                                                \
        }

// The entries of a base class's own map.
#define COM_INTERFACE_ENTRY_CHAIN(BaseClass)                                            \
        if (BaseClass::_ComMapFind(iid, identity, addRef, ppv) == S_OK)                 \
            return S_OK;

// An interface served by a tear-off object made on the first request and kept in
// member (a CComPtr<IUnknown>) until the owner goes. It is never the identity.
#define COM_INTERFACE_ENTRY_CACHED_TEAR_OFF(iidValue, TearOffClass, member)             \
        if (!identity && IsEqualIID(iid, iidValue)) {                                   \
            if (!addRef)                                                                \
                return E_NOINTERFACE;                                                   \
            return CComCachedTearOffObject<TearOffClass>::QueryCached(this, member, iid, ppv); \
        }

#define END_COM_MAP()                                                                   \
        return E_NOINTERFACE;                                                           \
    }
