// Creation of a COM object of a wrapper class T (CComObject<X>, CComObjectCached<X>):
// allocate, hold one reference while the lock is initialised and FinalConstruct runs,
// destroy it again when either fails. An exception on the way becomes the HRESULT.
#pragma once

#include "platform/ExceptionBarrier.h"

#include <objbase.h>

#include <memory>

template <class T>
class CComCreator
{
public:
    // The new object with reference count 0 (or what FinalConstruct left) in *out.
    static HRESULT Construct(T** out) noexcept
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return ExceptionBarrier([&]() -> HRESULT {
            std::unique_ptr<T> object(new T());
            object->InternalFinalConstructAddRef();
            HRESULT hr = object->InitialConstruct();
            if (SUCCEEDED(hr))
                hr = ExceptionBarrier([&] { return object->FinalConstruct(); });
            object->InternalFinalConstructRelease();
            if (FAILED(hr))
                return hr; // the holder destroys it, which runs FinalRelease
            *out = object.release();
            return S_OK;
        });
    }

    // The instance creator of a class: the new object's iid interface in *ppv.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) noexcept
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T* object = nullptr;
        HRESULT hr = Construct(&object);
        if (FAILED(hr))
            return hr;
        object->AddRef(); // a failed query then destroys the object
        hr = object->QueryInterface(iid, ppv);
        object->Release();
        return hr;
    }
};
