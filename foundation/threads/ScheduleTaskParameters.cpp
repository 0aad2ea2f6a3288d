/*
 * Computes the next due point for both schedule kinds; the copy constructor and assignment carry
 * every field, and assignment calls OnDelayChanged only when the delay actually differs.
 */
#include "foundation/threads/ScheduleTaskParameters.h"

#include "foundation/time/FileTime.h"
#include "platform/InvalidArgException.h"

CScheduleTaskParameters::CScheduleTaskParameters(DWORD delay, DWORD interval)
    : relative(true), interval(interval), delay(delay)
{
}

CScheduleTaskParameters::CScheduleTaskParameters(const CScheduleTaskParameters& other)
    : CObject(), absolute(other.absolute), relative(other.relative), interval(other.interval),
      period(other.period), origin(other.origin), delay(other.delay)
{
}

CScheduleTaskParameters& CScheduleTaskParameters::operator=(const CScheduleTaskParameters& other)
{
    const DWORD previousDelay = delay;
    absolute = other.absolute;
    relative = other.relative;
    interval = other.interval;
    period = other.period;
    origin = other.origin;
    delay = other.delay;
    if (delay != previousDelay)
        OnDelayChanged(previousDelay);
    return *this;
}

CScheduleTaskParameters CScheduleTaskParameters::Absolute(const FILETIME& origin, ULONGLONG period)
{
    CScheduleTaskParameters parameters;
    parameters.absolute = true;
    parameters.origin = origin;
    parameters.period = period;
    return parameters;
}

FILETIME CScheduleTaskParameters::NextAbsoluteDue(const FILETIME& now) const
{
    EnsureArgument(absolute && period > 0);
    const ULONGLONG current = FileTimeToUInt64(now);
    const ULONGLONG start = FileTimeToUInt64(origin);
    if (current >= start)
        return UInt64ToFileTime(current + period - (current - start) % period);
    // The origin lies ahead: step back from it towards now, staying on the grid.
    const ULONGLONG ahead = (start - current) % period;
    return UInt64ToFileTime(current + (ahead != 0 ? ahead : period));
}

ULONGLONG CScheduleTaskParameters::NextRelativeDue(ULONGLONG elapsed) const
{
    EnsureArgument(relative);
    if (interval == RunOnce || elapsed < delay)
        return delay;
    // Example: delay 1000, interval 500, elapsed 1700 gives 1700 + 500 - 200 = 2000.
    return elapsed + interval - (elapsed - delay) % interval;
}
