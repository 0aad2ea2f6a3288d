// A value source that stands in for a device: a leaf marked simulated is read and
// written through its signal instead of its device operations. The kinds of signal
// (waveforms, stepped values, registers, counters) derive from this class; the base
// reads an empty good value stamped with the component clock and ignores writes.
//
// A signal belongs to one component, whose clock stamps its values. The IO and scan
// threads of a channel may read one signal at once, so a signal with state keeps it
// under its own lock.
#pragma once

#include "foundation/mixins/Named.h"
#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/AbstractComponent.h"

#include <windows.h>

// Quality of every value a signal computes.
inline constexpr WORD SignalValueQuality = 0xC0;

class CQELSignal : public virtual CNamed, public virtual CPropertyMapPersistable
{
public:
    CQELSignal() = default;
    CQELSignal(const CQELSignal&) = delete;
    CQELSignal& operator=(const CQELSignal&) = delete;

    // A signal has one owner, the component's signal map or a leaf, which deletes it.
    // Taking a signal that is owned already raises CInvalidArgException.
    bool IsOwned() const { return m_owned; }
    void TakeOwnership();

    CAbstractComponent* GetSignalComponent() const { return m_component; }
    // A different link is stored and OnComponentChanged (old link) runs.
    void SetSignalComponent(CAbstractComponent* component);

    // Operations, in slot order; the hooks do nothing here.
    virtual void OnComponentChanged(CAbstractComponent* oldComponent);
    virtual void OnChannelsCreated();
    virtual void OnChannelsDestroying();
    // The signal's current value: here VT_EMPTY, good, stamped with the component clock.
    virtual void Read(CVTQ& vtq, HRESULT& result);
    // Takes a value already converted to the leaf's type: here stored nowhere, S_OK.
    virtual void Write(const VARIANT& value, HRESULT& result);
    // The clock of the signal's component, which it must have.
    virtual void GetCurrentTime(FILETIME& now);

protected:
    CSynCriticalSection& GetSignalLock() { return m_lock; }

private:
    CAbstractComponent* m_component = nullptr;
    bool m_owned = false;
    CSynCriticalSection m_lock;
};
