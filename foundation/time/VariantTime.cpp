/*
 * Converts between calendar parts, DATE values and FILETIMEs using its own proleptic Gregorian day
 * numbering instead of the OLE rounding, so milliseconds survive. MakeVariantTime and
 * SplitVariantTime map parts to and from a DATE: whole days counted from the DATE origin plus the
 * time of day as a fraction. The local conversions go through the system's local-time functions
 * and carry the part below the millisecond or second separately. VariantTimeToFileTime and the
 * DateParts helpers use the OLE automation conversions instead.
 */
#include "foundation/time/VariantTime.h"

#include "foundation/time/FileTime.h"
#include "platform/InvalidArgException.h"

#include <oleauto.h>

#include <cmath>

namespace
{
constexpr double SecondsPerDay = 86400.0;
// 100-ns units in a day: 86400 s times 10^7 gives 864000000000.
constexpr double FileTimeUnitsPerDay = 24.0 * 60 * 60 * 1000 * 1000 * 10;
// Day number of 1899-12-30, the DATE origin, counted from 0000-01-01.
constexpr long long DateOriginDay = 693959;
constexpr double LatestDate = 2958465.0;   // 9999-12-31
constexpr double EarliestDate = -657434.0; // 0100-01-01
constexpr int DaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(long long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(long long year, int month)
{
    return month == 2 && IsLeapYear(year) ? 29 : DaysInMonth[month - 1];
}

// Days from 0000-01-01 (day 0) by the proleptic Gregorian calendar.
long long DayNumber(long long year, int month, int day)
{
    // Leap days are counted for every year up to and including this one, so a leap year's own leap
    // day is taken back out for January and February. 0000-01-01 gives 1 - 1 = 0, and 0001-01-01
    // gives 366 because year 0 is a leap year.
    long long number = year * 365 + year / 4 - year / 100 + year / 400 + DaysBeforeMonth[month - 1] + day;
    if (IsLeapYear(year) && month <= 2)
        --number;
    return number;
}

SYSTEMTIME ToSystemTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                        WORD dayOfWeek)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wDayOfWeek = dayOfWeek;
    return time;
}
}

bool MakeVariantTime(int year, int month, int day, int hour, int minute, int second,
                     double milliseconds, DATE& result)
{
    // The month is checked before MonthLength indexes with it, and February has 29 days only in a
    // leap year, so 2023-02-29 fails; there is no lower bound on the year.
    if (year > 9999 || month < 1 || month > 12 || day < 1 || day > MonthLength(year, month)
        || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const long long dayNumber = DayNumber(year, month, day) - DateOriginDay;
    const double fraction = (hour * 3600.0 + minute * 60.0 + second + milliseconds / 1000.0) / SecondsPerDay;
    // Before the origin the fraction counts away from zero, as DATE values do: 1899-12-29 06:00
    // gives -1 - 0.25 = -1.25.
    result = dayNumber >= 0 ? static_cast<double>(dayNumber) + fraction
                            : static_cast<double>(dayNumber) - fraction;
    return true;
}

bool SplitVariantTime(DATE value, WORD& year, WORD& month, WORD& day, WORD& hour,
                      WORD& minute, WORD& second, WORD& dayOfWeek, WORD& dayOfYear)
{
    // Written as a negated range so that a NaN, which fails every comparison, is rejected as well.
    if (!(value <= LatestDate && value >= EarliestDate))
        return false;
    const double halfSecond = 0.5 / SecondsPerDay;
    // Rounds to the nearest second, away from zero, before days and time are split, so a value
    // half a second before midnight rolls into the next day.
    const double rounded = value >= 0 ? value + halfSecond : value - halfSecond;
    // Truncation toward zero keeps the day of a negative value: -1.25 gives day -1.
    const long long dayNumber = static_cast<long long>(rounded);
    // Weekdays run from 1 to 7: the origin day 0 gives 693958 % 7 + 1 = 7. The sum stays positive
    // down to EarliestDate, so % never sees a negative operand.
    dayOfWeek = static_cast<WORD>((dayNumber + DateOriginDay - 1) % 7 + 1);

    const long long days = dayNumber + DateOriginDay;
    // An estimate from 146097 days per 400 years; the two loops correct it to the year whose 1
    // January is on or before the day.
    long long calendarYear = days * 400 / 146097;
    while (DayNumber(calendarYear + 1, 1, 1) <= days)
        ++calendarYear;
    while (DayNumber(calendarYear, 1, 1) > days)
        --calendarYear;
    dayOfYear = static_cast<WORD>(days - DayNumber(calendarYear, 1, 1) + 1);
    int calendarMonth = 12;
    // Counts down from December to the first month that starts on or before the day.
    while (DayNumber(calendarYear, calendarMonth, 1) > days)
        --calendarMonth;
    year = static_cast<WORD>(calendarYear);
    month = static_cast<WORD>(calendarMonth);
    day = static_cast<WORD>(days - DayNumber(calendarYear, calendarMonth, 1) + 1);

    const double magnitude = std::fabs(rounded);
    // The time of day is the fractional part of the magnitude, because negative values carry it
    // away from zero: -1.25 gives 0.25 of a day, 21600 s, 06:00.
    const long long secondOfDay = static_cast<long long>((magnitude - std::floor(magnitude)) * SecondsPerDay);
    hour = static_cast<WORD>(secondOfDay / 3600);
    minute = static_cast<WORD>(secondOfDay / 60 % 60);
    second = static_cast<WORD>(secondOfDay % 60);
    return true;
}

bool FileTimeToLocalVariantTime(const FILETIME* utc, DATE& local)
{
    EnsureArgument(utc != nullptr);
    FILETIME localTime;
    SYSTEMTIME parts;
    FILETIME localMillisecond;
    // Converts to local time, splits it to whole milliseconds, and rebuilds that millisecond's
    // FILETIME so the remainder below it can be measured.
    if (!FileTimeToLocalFileTime(utc, &localTime) || !FileTimeToSystemTime(&localTime, &parts)
        || !SystemTimeToFileTime(&parts, &localMillisecond))
        return false;
    // The 100-ns units below the whole millisecond are added back as a fraction of a millisecond:
    // a rest of 4000 adds 0.4 ms.
    const LONGLONG rest = FileTimeDifference(&localTime, &localMillisecond);
    return MakeVariantTime(parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute,
                           parts.wSecond, parts.wMilliseconds + rest / 10000.0, local);
}

bool LocalVariantTimeToFileTime(const DATE* local, FILETIME& utc)
{
    EnsureArgument(local != nullptr);
    WORD year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
    if (!SplitVariantTime(*local, year, month, day, hour, minute, second, dayOfWeek, dayOfYear))
        return false;
    const SYSTEMTIME parts = ToSystemTime(year, month, day, hour, minute, second,
                                          static_cast<WORD>(dayOfWeek - 1));
    FILETIME localSecond;
    DATE dateOfSecond;
    if (!SystemTimeToFileTime(&parts, &localSecond)
        || !MakeVariantTime(year, month, day, hour, minute, second, 0, dateOfSecond))
        return false;
    const double difference = *local - dateOfSecond;
    // The part of the value below the whole second; after the rounding in SplitVariantTime it
    // stays under a second, otherwise CInvalidArgException is raised.
    EnsureArgument(std::fabs(difference) < 1.0 / SecondsPerDay);
    // Before 1899-12-30 the time of day counts away from zero: a smaller value is later.
    const double later = dateOfSecond < 0 ? -difference : difference;
    // Days are scaled to 100-ns units and rounded: a difference of 0.5 s is 5000000 units. A value
    // rounded up to its second gives a negative offset, which AddToFileTime subtracts.
    const LONGLONG offset = std::llround(later * FileTimeUnitsPerDay);
    const FILETIME localTime = AddToFileTime(&localSecond, offset);
    return LocalFileTimeToFileTime(&localTime, &utc) != FALSE;
}

bool VariantTimeToFileTime(const DATE* value, FILETIME& result)
{
    EnsureArgument(value != nullptr);
    SYSTEMTIME parts;
    // Uses the OLE conversion, with no step between local time and UTC.
    return VariantTimeToSystemTime(*value, &parts) && SystemTimeToFileTime(&parts, &result);
}

bool FileTimeToDateParts(const FILETIME* utc, DateParts& parts)
{
    DATE local;
    UDATE calendar{};
    if (!FileTimeToLocalVariantTime(utc, local) || FAILED(VarUdateFromDate(local, 0, &calendar)))
        return false;
    // Only whole seconds are copied; the remaining field is set to zero.
    parts = {calendar.st.wYear, calendar.st.wMonth, calendar.st.wDay, calendar.st.wHour,
             calendar.st.wMinute, calendar.st.wSecond, 0};
    return true;
}

bool DatePartsToFileTime(const DateParts& parts, FILETIME& utc)
{
    // The output stays null when either conversion fails.
    utc = NullFileTime;
    const SYSTEMTIME time = ToSystemTime(parts.year, parts.month, parts.day, parts.hour,
                                         parts.minute, parts.second, 0);
    DATE local;
    return SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&time), &local)
        && LocalVariantTimeToFileTime(&local, utc);
}
