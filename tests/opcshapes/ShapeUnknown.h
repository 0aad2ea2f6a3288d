// IUnknown for the shape server's objects: a reference count, QueryInterface over the
// listed interfaces, and a process-wide count of live objects that ends the server when
// the last one goes. Test support only; the product's objects use the platform layer.
#pragma once

#include <windows.h>

#include <new>

namespace OpcShapes
{
class CServerLifetime
{
public:
    static void ObjectCreated() noexcept;
    static void ObjectDestroyed() noexcept;
    // Signalled when the last object goes after at least one was created.
    static HANDLE LastObjectGone() noexcept;
};

// Every COM method body runs through this: no C++ exception reaches the RPC run time.
template <class Body>
HRESULT Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

template <class... Interfaces>
class CShapeUnknown : public Interfaces...
{
public:
    CShapeUnknown() noexcept { CServerLifetime::ObjectCreated(); }
    virtual ~CShapeUnknown() { CServerLifetime::ObjectDestroyed(); }
    CShapeUnknown(const CShapeUnknown&) = delete;
    CShapeUnknown& operator=(const CShapeUnknown&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown)
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            ((iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), true) : false) || ...);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

private:
    template <class T, class...>
    struct FirstOf
    {
        using Type = T;
    };
    using First = typename FirstOf<Interfaces...>::Type;

    LONG m_references = 0;
};
}
