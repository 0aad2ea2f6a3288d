// The creatable form of a COM object class Base: supplies IUnknown, deletes the object
// with its last reference and locks the module for the object's lifetime.
// Create it with CComObject<Base>::CreateInstance (reference count 0).
#pragma once

#include "platform/ComCreator.h"
#include "platform/ComModule.h"

#include <climits>

template <class Base>
class CComObject final : public Base
{
public:
    // Takes a module lock; a lock refused by the module fails the creation.
    CComObject() { CComModule::LockObjectModule(); }
    ~CComObject()
    {
        this->m_dwRef = -(LONG_MAX / 2); // a release inside FinalRelease must not delete again
        try {
            this->FinalRelease();
        } catch (...) {
            OutputDebugStringA("FinalRelease raised an exception\n");
        }
        CComModule::UnlockObjectModule();
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG count = this->InternalRelease();
        if (count == 0)
            delete this;
        return count;
    }

    // A new object with reference count 0 in *out; FinalConstruct has run.
    static HRESULT CreateInstance(CComObject** out) noexcept { return CComCreator<CComObject>::Construct(out); }
};
