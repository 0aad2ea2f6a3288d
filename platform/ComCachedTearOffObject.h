// The holder of a cached tear-off: it has a reference count of its own (held by the
// owner's cache member, so the holder lives as long as the owner) while the
// interfaces it hands out count on, and answer QueryInterface through, the owner.
#pragma once

#include "platform/ComContainedObject.h"
#include "platform/ComPtr.h"
#include "platform/ExceptionBarrier.h"

#include <objbase.h>

#include <memory>

template <class Base>
class CComCachedTearOffObject : public IUnknown
{
public:
    using Owner = typename Base::OwnerClass;

    explicit CComCachedTearOffObject(Owner* owner) noexcept : m_contained(owner->GetUnknown())
    {
        m_contained.m_pOwner = owner;
    }
    virtual ~CComCachedTearOffObject()
    {
        m_contained.m_dwRef = -(LONG_MAX / 2); // a release inside FinalRelease must not delete again
        try {
            m_contained.FinalRelease();
        } catch (...) {
            OutputDebugStringA("tear-off FinalRelease raised an exception\n");
        }
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_contained._InternalQueryInterface(iid, ppv);
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override
    {
        LONG count = InterlockedDecrement(&m_refs);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

    // The owner's QueryInterface for the tear-off's interface: makes the holder on the
    // first request (under the owner's lock) and keeps it in cache.
    static HRESULT QueryCached(Owner* owner, CComPtr<IUnknown>& cache, REFIID iid, void** ppv) noexcept
    {
        HRESULT hr = ExceptionBarrier([&]() -> HRESULT {
            typename Owner::ObjectLock lock(owner);
            if (cache)
                return S_OK;
            std::unique_ptr<CComCachedTearOffObject> holder(new CComCachedTearOffObject(owner));
            HRESULT result = holder->m_contained.InitialConstruct();
            if (SUCCEEDED(result))
                result = ExceptionBarrier([&] { return holder->m_contained.FinalConstruct(); });
            if (FAILED(result))
                return result;
            holder->AddRef();
            cache.Attach(holder.release());
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
        return cache->QueryInterface(iid, ppv);
    }

    CComContainedObject<Base> m_contained;

private:
    LONG m_refs = 0;
};
