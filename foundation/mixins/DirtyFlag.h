// State mix-in: a dirty flag changed atomically; the hook runs (outside any lock) when
// the value really changed.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CDirtyFlag : public virtual CObject
{
public:
    // Returns the old value.
    bool SetDirty(bool dirty)
    {
        const bool old = InterlockedExchange(&m_dirty, dirty ? 1 : 0) != 0;
        if (old != dirty)
            OnDirtyChanged(old);
        return old;
    }
    bool IsDirty() const { return m_dirty != 0; }

protected:
    virtual void OnDirtyChanged(bool oldValue) { (void)oldValue; }

private:
    volatile LONG m_dirty = 0;
};
