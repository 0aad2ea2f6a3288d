// State mix-in: a count under a critical section, with hooks on the first increment and
// the last decrement.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/InvalidArgException.h"

class CInhibitCountable : public virtual CObject
{
public:
    void IncrementInhibit()
    {
        CSynCriticalSectionLock lock(&m_section);
        if (m_count++ == 0)
            OnFirstInhibit();
    }
    void DecrementInhibit()
    {
        CSynCriticalSectionLock lock(&m_section);
        EnsureArgument(m_count > 0);
        if (m_count-- == 1)
            OnLastUninhibit();
    }
    LONG GetInhibitCount() const { return m_count; }

protected:
    virtual void OnFirstInhibit() {}
    virtual void OnLastUninhibit() {}

private:
    LONG m_count = 0;
    CSynCriticalSection m_section;
};
