/*
 * Counts requests under the object's critical section. OnFirstRequest runs only when the count
 * goes from 0 to 1, and OnLastRelease when it returns to 0.
 */
#include "foundation/mixins/Requestable.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/InvalidArgException.h"

CRequestable::~CRequestable()
{
    if (m_count != 0)
        OutputDebugStringA("CRequestable destroyed while requested\n");
}

bool CRequestable::Request()
{
    CSynCriticalSectionLock lock(&m_section);
    EnsureArgument(m_count >= 0);
    if (m_count > 0)
    {
        ++m_count;
        return true;
    }
    // A refused first request leaves the count at 0, so the next Request runs the hook again.
    if (!OnFirstRequest())
        return false;
    m_count = 1;
    return true;
}

void CRequestable::Release()
{
    CSynCriticalSectionLock lock(&m_section);
    // Releasing an object that holds no request raises.
    EnsureArgument(m_count > 0);
    if (--m_count == 0)
        OnLastRelease();
}

void CRequestable::ReleaseAll()
{
    CSynCriticalSectionLock lock(&m_section);
    // Each pass goes through Release, so OnLastRelease runs exactly once, on the final pass.
    while (m_count != 0)
        Release();
}

bool CRequestable::IsRequested() const
{
    return m_count != 0;
}
