// Reference-count mix-in: the object deletes itself (through its virtual destructor)
// when the last reference is released. Objects start with a count of Initial.
#pragma once

#include "platform/InvalidArgException.h"
#include "platform/Object.h"

#include <windows.h>

template <LONG Initial>
class CRefCountable : public virtual CObject
{
public:
    CRefCountable(const CRefCountable&) = delete;
    CRefCountable& operator=(const CRefCountable&) = delete;

    LONG AddRef() { return InterlockedIncrement(&m_count); }
    // The count after the release; at 0 the last-release hook has run (by default the
    // object is gone then).
    LONG Release()
    {
        const LONG count = InterlockedDecrement(&m_count);
        EnsureArgument(count >= 0);
        if (count == 0)
            OnLastRelease();
        return count;
    }
    LONG GetRefCount() const { return m_count; }

protected:
    CRefCountable() = default;
    // Only a released object may go; a count left here is reported (a destructor does
    // not raise).
    ~CRefCountable() override
    {
        if (m_count != 0)
            OutputDebugStringA("CRefCountable destroyed with references left\n");
    }

    virtual void OnFirstReference() {}
    virtual void OnLastRelease() { delete this; }

private:
    volatile LONG m_count = Initial;
};
