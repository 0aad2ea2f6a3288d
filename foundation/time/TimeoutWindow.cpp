/*
 * Checks time-outs on 32-bit ticks by unsigned subtraction, which stays right across a wrap, and
 * on 64-bit ticks by comparing with the window's end, which must fit in a LONGLONG.
 */
#include "foundation/time/TimeoutWindow.h"

#include "platform/InvalidArgException.h"

#include <limits>

namespace
{
LONGLONG WindowEnd(LONGLONG start, DWORD timeout)
{
    // Raises CInvalidArgException when start plus the time-out would overflow a LONGLONG.
    EnsureArgument(start <= std::numeric_limits<LONGLONG>::max() - static_cast<LONGLONG>(timeout));
    return start + static_cast<LONGLONG>(timeout);
}
}

bool IsTimeoutElapsed(DWORD start, DWORD timeout, DWORD now)
{
    if (timeout == INFINITE)
        return false;
    // Unsigned subtraction gives the span across a wrap: start 0xFFFFFFF0 and now 0x10 give 0x20,
    // so a time-out of 32 has elapsed.
    return static_cast<DWORD>(now - start) >= timeout;
}

bool IsLimitExceeded(DWORD start, DWORD limit, DWORD now)
{
    // Strictly greater: with a limit of 100, a span of exactly 100 is not yet exceeded.
    return static_cast<DWORD>(now - start) > limit;
}

bool IsTimeoutElapsed64(LONGLONG start, DWORD timeout, LONGLONG now)
{
    if (timeout == INFINITE)
        return false;
    return now >= WindowEnd(start, timeout);
}

DWORD GetRemainingTimeout(DWORD start, DWORD timeout, DWORD now)
{
    if (timeout == INFINITE)
        return INFINITE;
    if (IsTimeoutElapsed(start, timeout, now))
        return 0;
    // Wraps like the span does: start 0xFFFFFFF0, time-out 50 and now 0x10 leave 0x22 - 0x10 = 18.
    const DWORD remaining = start + timeout - now;
    EnsureArgument(remaining <= timeout);
    return remaining;
}

LONGLONG GetRemainingTimeout64(LONGLONG start, DWORD timeout, LONGLONG now)
{
    if (timeout == INFINITE)
        return INFINITE;
    if (IsTimeoutElapsed64(start, timeout, now))
        return 0;
    const LONGLONG remaining = WindowEnd(start, timeout) - now;
    EnsureArgument(remaining >= 0 && remaining <= static_cast<LONGLONG>(timeout));
    return remaining;
}
