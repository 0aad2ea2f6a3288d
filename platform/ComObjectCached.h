// The form of a class object (class factory): the first reference (the one COM's
// class registration or the module's cache holds) does not lock the module, every
// further reference does. So a registered factory does not keep the server alive,
// while a client that holds it does.
#pragma once

#include "platform/ComCreator.h"
#include "platform/ComModule.h"

#include <climits>

template <class Base>
class CComObjectCached final : public Base
{
public:
    ~CComObjectCached()
    {
        this->m_dwRef = -(LONG_MAX / 2);
        try {
            this->FinalRelease();
        } catch (...) {
            OutputDebugStringA("FinalRelease raised an exception\n");
        }
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override
    {
        // The object's lock orders the module lock and unlock of concurrent 1<->2 steps.
        typename Base::ObjectLock lock(this);
        ULONG count = this->InternalAddRef();
        if (count == 2)
            m_moduleLocked = CComModule::LockObjectModuleNoThrow();
        return count;
    }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG count;
        {
            typename Base::ObjectLock lock(this);
            count = this->InternalRelease();
            // Only what the 1->2 step locked: the module may have refused it.
            if (count == 1 && m_moduleLocked) {
                m_moduleLocked = false;
                CComModule::UnlockObjectModule();
            }
        }
        if (count == 0)
            delete this;
        return count;
    }

    static HRESULT CreateInstance(CComObjectCached** out) noexcept { return CComCreator<CComObjectCached>::Construct(out); }

private:
    bool m_moduleLocked = false; // under the object's lock
};
