// The one owner of an interface pointer: releases it when it goes.
#pragma once

#include <objbase.h>

#include <memory>
#include <utility>

template <class T>
class CComPtr
{
public:
    CComPtr() noexcept = default;
    // The holder takes a reference of its own, released by the destructor or the next assignment.
    CComPtr(T* other) noexcept : p(other) { if (p) p->AddRef(); }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    // The moved-from holder ends empty, so exactly one of the two releases the pointer.
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* other) noexcept
    {
        // AddRef comes before Release so that assigning the held pointer to itself cannot drop its
        // last reference.
        if (other)
            other->AddRef();
        Release();
        p = other;
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            Release();
            p = std::exchange(other.p, nullptr);
        }
        return *this;
    }

    operator T*() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    // For out-parameters: the holder must be empty (an owned pointer would leak).
    T** operator&() noexcept { Release(); return &p; }
    T* Get() const noexcept { return p; }

    void Release() noexcept
    {
        // p is emptied before old->Release, so code that the release triggers sees an empty
        // holder.
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    // Attach takes over a reference without adding one; Detach hands it out without releasing it.
    void Attach(T* other) noexcept { Release(); p = other; }
    T* Detach() noexcept { return std::exchange(p, nullptr); }

    // An added reference for an out-parameter.
    HRESULT CopyTo(T** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = p;
        if (p)
            p->AddRef();
        return S_OK;
    }

    template <class Q>
    HRESULT QueryInterface(REFIID iid, Q** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // An empty holder gives E_POINTER after *out was already nulled.
        if (!p)
            return E_POINTER;
        return p->QueryInterface(iid, reinterpret_cast<void**>(out));
    }

    T* p = nullptr;
};
