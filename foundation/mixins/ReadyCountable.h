// State mix-in: a count under a critical section, with hooks on the first increment
// (count already above 0) and the last decrement (count back at 0).
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/InvalidArgException.h"

class CReadyCountable : public virtual CObject
{
public:
    void IncrementReady()
    {
        CSynCriticalSectionLock lock(&m_section);
        if (m_count++ == 0)
        {
            EnsureArgument(m_count > 0);
            OnFirstReady();
        }
    }
    void DecrementReady()
    {
        CSynCriticalSectionLock lock(&m_section);
        EnsureArgument(m_count > 0);
        if (m_count-- == 1)
        {
            EnsureArgument(m_count == 0);
            OnLastUnready();
        }
    }
    LONG GetReadyCount() const { return m_count; }

protected:
    virtual void OnFirstReady() {}
    virtual void OnLastUnready() {}

private:
    LONG m_count = 0;
    CSynCriticalSection m_section;
};
