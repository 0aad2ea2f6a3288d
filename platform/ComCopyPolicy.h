// How an enumerator copies, and frees, one element it hands out or keeps:
// copy(to, from) -> HRESULT, destroy(p). Texts are copied into COM task memory,
// interface pointers and connections get a reference of their own.
#pragma once

#include <objbase.h>
#include <ocidl.h>

#include <cwchar>

template <class T>
struct CComCopyPolicy;

template <>
struct CComCopyPolicy<LPOLESTR>
{
    static HRESULT copy(LPOLESTR* to, const LPOLESTR* from) noexcept
    {
        *to = nullptr;
        if (!*from)
            return S_OK;
        size_t bytes = (wcslen(*from) + 1) * sizeof(OLECHAR);
        *to = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*to)
            return E_OUTOFMEMORY;
        memcpy(*to, *from, bytes);
        return S_OK;
    }
    static void destroy(LPOLESTR* p) noexcept
    {
        CoTaskMemFree(*p);
        *p = nullptr;
    }
};

template <>
struct CComCopyPolicy<CONNECTDATA>
{
    static HRESULT copy(CONNECTDATA* to, const CONNECTDATA* from) noexcept
    {
        *to = *from;
        if (to->pUnk)
            to->pUnk->AddRef();
        return S_OK;
    }
    static void destroy(CONNECTDATA* p) noexcept
    {
        if (p->pUnk)
            p->pUnk->Release();
        p->pUnk = nullptr;
    }
};

// Any interface pointer.
template <class Interface>
struct CComCopyPolicy<Interface*>
{
    static HRESULT copy(Interface** to, Interface* const* from) noexcept
    {
        *to = *from;
        if (*to)
            (*to)->AddRef();
        return S_OK;
    }
    static void destroy(Interface** p) noexcept
    {
        if (*p)
            (*p)->Release();
        *p = nullptr;
    }
};
