// FILETIME values as one unsigned 64-bit count of 100-ns units since 1601-01-01 UTC.
#pragma once

#include <windows.h>

// The value for no time.
extern const FILETIME NullFileTime;

ULONGLONG FileTimeToUInt64(const FILETIME& time);
FILETIME UInt64ToFileTime(ULONGLONG value);

// The current system time (UTC), read through the process-wide time source.
FILETIME GetCurrentFileTime();

bool IsEqualFileTime(const FILETIME* a, const FILETIME* b);
bool IsNotEqualFileTime(const FILETIME* a, const FILETIME* b);
bool IsEarlierFileTime(const FILETIME* a, const FILETIME* b);
bool IsNotLaterFileTime(const FILETIME* a, const FILETIME* b);
bool IsLaterFileTime(const FILETIME* a, const FILETIME* b);
bool IsNotEarlierFileTime(const FILETIME* a, const FILETIME* b);

// a - b in 100-ns units.
LONGLONG FileTimeDifference(const FILETIME* a, const FILETIME* b);
// a - units and a + offset, offsets in 100-ns units.
FILETIME SubtractFromFileTime(const FILETIME* a, ULONGLONG units);
FILETIME AddToFileTime(const FILETIME* a, LONGLONG offset);

bool IsFileTimeSet(const FILETIME* a);
