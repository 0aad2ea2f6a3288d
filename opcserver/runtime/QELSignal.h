// A value source that stands in for a device: a leaf marked simulated is read and
// written through its signal instead of its device operations. This server configures
// no signal; the base reads nothing and refuses writes, and the component's signal map
// stays empty.
#pragma once

#include "foundation/mixins/Named.h"
#include "opcserver/base/VTQ.h"

#include <windows.h>

class CAbstractComponent;

class CQELSignal : public virtual CNamed, public virtual CPropertyMapPersistable
{
public:
    CQELSignal() = default;
    CQELSignal(const CQELSignal&) = delete;
    CQELSignal& operator=(const CQELSignal&) = delete;

    CAbstractComponent* GetSignalComponent() const { return m_component; }
    // A different link is stored and OnComponentChanged (old link) runs.
    void SetSignalComponent(CAbstractComponent* component);

    // Operations, in slot order; the hooks do nothing here.
    virtual void OnComponentChanged(CAbstractComponent* oldComponent);
    virtual void OnChannelsCreated();
    virtual void OnChannelsDestroying();
    // The signal's current value: here an empty record and E_NOTIMPL.
    virtual void Read(CVTQ& vtq, HRESULT& result);
    // Takes a value already converted to the leaf's type: here E_NOTIMPL.
    virtual void Write(const VARIANT& value, HRESULT& result);

private:
    CAbstractComponent* m_component = nullptr;
};
