/*
 * Treats a FILETIME as one unsigned 64-bit value: its halves are joined and split by shifting.
 * Every comparison and arithmetic helper converts its arguments this way and works on the
 * integers, and a null pointer argument raises CInvalidArgException. The current time is read
 * through the process-wide time source, so a test can replace it.
 */
#include "foundation/time/FileTime.h"

#include "foundation/time/TimeSource.h"
#include "platform/InvalidArgException.h"

const FILETIME NullFileTime = {0, 0};

namespace
{
ULONGLONG ValueOf(const FILETIME* time)
{
    EnsureArgument(time != nullptr);
    return FileTimeToUInt64(*time);
}
}

ULONGLONG FileTimeToUInt64(const FILETIME& time)
{
    // The high half is shifted up 32 bits: {low 5, high 1} gives 2^32 + 5 = 4294967301.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME UInt64ToFileTime(ULONGLONG value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

FILETIME GetCurrentFileTime()
{
    return CTimeSource::GetInstance().ReadSystemTime();
}

bool IsEqualFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) == ValueOf(b);
}

bool IsNotEqualFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) != ValueOf(b);
}

bool IsEarlierFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) < ValueOf(b);
}

bool IsNotLaterFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) <= ValueOf(b);
}

bool IsLaterFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) > ValueOf(b);
}

bool IsNotEarlierFileTime(const FILETIME* a, const FILETIME* b)
{
    return ValueOf(a) >= ValueOf(b);
}

LONGLONG FileTimeDifference(const FILETIME* a, const FILETIME* b)
{
    // The unsigned difference is cast to signed, so an earlier a gives a negative result: a = 10
    // and b = 15 give -5.
    return static_cast<LONGLONG>(ValueOf(a) - ValueOf(b));
}

FILETIME SubtractFromFileTime(const FILETIME* a, ULONGLONG units)
{
    // Subtracting more units than a holds wraps below zero.
    return UInt64ToFileTime(ValueOf(a) - units);
}

FILETIME AddToFileTime(const FILETIME* a, LONGLONG offset)
{
    // A negative offset converts to its two's-complement value, so the unsigned addition wraps
    // around and subtracts: 100 + (-30) gives 70.
    return UInt64ToFileTime(ValueOf(a) + static_cast<ULONGLONG>(offset));
}

bool IsFileTimeSet(const FILETIME* a)
{
    // Set means any value other than zero.
    return IsNotEqualFileTime(a, &NullFileTime);
}
