// OLE Automation DATE values: days since 1899-12-30 00:00 with the time of day as the
// fraction, counting away from zero before that day (-1.25 is 1899-12-29 06:00).
// Conversions answer false for out-of-range input or a failing system call; their out
// parameters are then not to be used.
#pragma once

#include <windows.h>

struct DateParts
{
    WORD year;
    WORD month;
    WORD day;
    WORD hour;
    WORD minute;
    WORD second;
    WORD milliseconds;
};

bool MakeVariantTime(int year, int month, int day, int hour, int minute, int second,
                     double milliseconds, DATE& result);
// The parts rounded to the nearest second; day of week 1 = Sunday, day of year from 1.
bool SplitVariantTime(DATE value, WORD& year, WORD& month, WORD& day, WORD& hour,
                      WORD& minute, WORD& second, WORD& dayOfWeek, WORD& dayOfYear);

// UTC to a local DATE with fractions of a millisecond, and back.
bool FileTimeToLocalVariantTime(const FILETIME* utc, DATE& local);
bool LocalVariantTimeToFileTime(const DATE* local, FILETIME& utc);
// No change of time zone.
bool VariantTimeToFileTime(const DATE* value, FILETIME& result);

// Local calendar parts of a UTC time to the second (milliseconds 0), and back.
bool FileTimeToDateParts(const FILETIME* utc, DateParts& parts);
bool DatePartsToFileTime(const DateParts& parts, FILETIME& utc);
