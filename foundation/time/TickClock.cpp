/*
 * Extends the 32-bit tick into 64 bits by counting wraps, holding the lock for each read.
 */
#include "foundation/time/TickClock.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TimeSource.h"

CTickClock::CTickClock(CTimeSource* source) : m_source(source)
{
}

LONGLONG CTickClock::Now()
{
    CSynCriticalSectionLock lock(&m_lock);
    CTimeSource& source = m_source != nullptr ? *m_source : CTimeSource::GetInstance();
    const DWORD tick = source.ReadTickCount();
    // Any read lower than the previous one counts as a wrap, including a time source that a test
    // has set back.
    if (tick < m_lastTick)
        ++m_wrapCount;
    m_lastTick = tick;
    // The wrap count forms the high 32 bits: after one wrap, a tick of 10 gives 2^32 + 10.
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(m_wrapCount) << 32) | tick);
}

void CTickClock::Restart()
{
    CSynCriticalSectionLock lock(&m_lock);
    // Without this reset, the first read from a new source lower than the last tick would count as
    // a wrap.
    m_lastTick = 0;
    m_wrapCount = 0;
}

CTickClock& CTickClock::GetProcessClock()
{
    // Never destroyed: threads that outlive the static objects may still read it.
    static CTickClock* const clock = new CTickClock();
    return *clock;
}

LONGLONG GetTickCount64Plus()
{
    return CTickClock::GetProcessClock().Now();
}
