/*
 * Reads the tick count and the system time from the system by default. An installed replacement is
 * held in an atomic pointer; when none is installed, a function-local system source built on first
 * use is returned.
 */
#include "foundation/time/TimeSource.h"

#include <atomic>

namespace
{
CTimeSource& SystemSource()
{
    static CTimeSource source;
    return source;
}

std::atomic<CTimeSource*> installedSource{nullptr};
}

DWORD CTimeSource::ReadTickCount()
{
    // The raw 32-bit tick, which wraps after 2^32 ms; CTickClock extends it to 64 bits.
    return GetTickCount();
}

FILETIME CTimeSource::ReadSystemTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

DWORD CurrentTickCount()
{
    return CTimeSource::GetInstance().ReadTickCount();
}

CTimeSource& CTimeSource::GetInstance()
{
    CTimeSource* source = installedSource.load();
    return source != nullptr ? *source : SystemSource();
}

CTimeSource* CTimeSource::SetInstance(CTimeSource* source)
{
    CTimeSource* previous = installedSource.exchange(source);
    // Returns the system source rather than null, so the result can be passed back to SetInstance
    // to restore it.
    return previous != nullptr ? previous : &SystemSource();
}
