/*
 * Checks that building and splitting OLE DATE values, and converting them to and from FILETIMEs,
 * agree with each other and with the system's Automation conversions. Table cases run
 * MakeVariantTime and SplitVariantTime on the epoch, negative dates, leap days, both range limits
 * and bad fields. A sweep over the whole range compares SplitVariantTime with
 * VariantTimeToSystemTime and rebuilds each value. The local-time tests derive their expected DATE
 * from a UTC FILETIME shifted by the zone's current offset, then check the round trips and the
 * rounding to the second. The last test covers FILETIME comparisons and 64-bit arithmetic,
 * including a borrow between the 32-bit halves.
 */
#include "foundation/time/FileTime.h"
#include "foundation/time/FileTimeToDateRoundTrip.h"
#include "foundation/time/VariantTime.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr double OneMillisecond = 1.0 / 86400000.0;

// The fields are taken as UTC. extraUnits adds 100-ns ticks that SYSTEMTIME cannot hold, for
// example 1234 ticks = 0.1234 ms. EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's fatal
// assertions can only be used in functions that return void.
FILETIME UtcFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                     WORD milliseconds = 0, LONGLONG extraUnits = 0)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    FILETIME result{};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &result));
    return AddToFileTime(&result, extraUnits);
}
}

// Worked values: 1900-01-01 is 2 days after the 1899-12-30 epoch. 1899-12-29 06:00 is -1.25,
// because the whole part counts back one day while the quarter-day fraction still adds six hours.
// 1900-02-29 is rejected because 1900 is divisible by 100 but not by 400, so it is not a leap
// year.
TEST(VariantTime, MakeVariantTime)
{
    struct Case
    {
        int year, month, day, hour, minute, second;
        double milliseconds;
        bool valid;
        double expected;
    };
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, true, 0.0},
        {1900, 1, 1, 0, 0, 0, 0, true, 2.0},
        {2000, 2, 29, 12, 0, 0, 0, true, 36585.5},
        {1899, 12, 29, 6, 0, 0, 0, true, -1.25},
        {1899, 12, 30, 0, 0, 0, 500, true, 0.5 / 86400},
        {9999, 12, 31, 0, 0, 0, 0, true, 2958465.0},
        {100, 1, 1, 0, 0, 0, 0, true, -657434.0},
        {1900, 2, 29, 0, 0, 0, 0, false, 0},
        {2023, 2, 29, 0, 0, 0, 0, false, 0},
        {2024, 4, 31, 0, 0, 0, 0, false, 0},
        {2024, 0, 1, 0, 0, 0, 0, false, 0},
        {2024, 13, 1, 0, 0, 0, 0, false, 0},
        {2024, 1, 0, 0, 0, 0, 0, false, 0},
        {2024, 1, 1, 24, 0, 0, 0, false, 0},
        {2024, 1, 1, 0, 60, 0, 0, false, 0},
        {2024, 1, 1, 0, 0, 60, 0, false, 0},
        {10000, 1, 1, 0, 0, 0, 0, false, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.year << "-" << test.month << "-" << test.day << " "
                                        << test.hour << ":" << test.minute << ":" << test.second);
        // -99 is a sentinel. A valid case that never writes its result then fails the comparison;
        // for invalid cases the result is not checked.
        DATE result = -99;
        EXPECT_EQ(MakeVariantTime(test.year, test.month, test.day, test.hour, test.minute, test.second,
                                  test.milliseconds, result),
                  test.valid);
        if (test.valid)
        {
            EXPECT_DOUBLE_EQ(result, test.expected);
        }
    }
}

// Weekdays here are 1-based: 1899-12-30 was a Saturday and gives 7. dayOfYear counts from 1, so
// 2000-12-31 is day 366 of a leap year. The two last cases expect half a day beyond each end value
// to be refused.
TEST(VariantTime, SplitVariantTime)
{
    struct Case
    {
        DATE value;
        bool valid;
        WORD year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
    };
    const Case cases[] = {
        {0.0, true, 1899, 12, 30, 0, 0, 0, 7, 364},
        {-1.25, true, 1899, 12, 29, 6, 0, 0, 6, 363},
        {36585.5, true, 2000, 2, 29, 12, 0, 0, 3, 60},
        // 0.4 s before midnight rounds to the next day.
        {36586.0 - 0.4 / 86400, true, 2000, 3, 1, 0, 0, 0, 4, 61},
        {36891.75, true, 2000, 12, 31, 18, 0, 0, 1, 366},
        {2958465.0, true, 9999, 12, 31, 0, 0, 0, 6, 365},
        {-657434.0, true, 100, 1, 1, 0, 0, 0, 6, 1},
        {2958465.5, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {-657434.5, false, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.value);
        WORD year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, dayOfWeek = 0, dayOfYear = 0;
        // ASSERT stops the test at the first case whose validity does not match, so the field
        // checks never read outputs from an unexpected failure.
        ASSERT_EQ(SplitVariantTime(test.value, year, month, day, hour, minute, second, dayOfWeek, dayOfYear),
                  test.valid);
        if (!test.valid)
            continue;
        EXPECT_EQ(year, test.year);
        EXPECT_EQ(month, test.month);
        EXPECT_EQ(day, test.day);
        EXPECT_EQ(hour, test.hour);
        EXPECT_EQ(minute, test.minute);
        EXPECT_EQ(second, test.second);
        EXPECT_EQ(dayOfWeek, test.dayOfWeek);
        EXPECT_EQ(dayOfYear, test.dayOfYear);
    }
}

TEST(VariantTime, SplitAgreesWithTheSystemOverManyDays)
{
    for (DATE value = -657434.0; value <= 2958465.0; value += 997.25)
    {
        SCOPED_TRACE(value);
        SYSTEMTIME expected{};
        ASSERT_TRUE(VariantTimeToSystemTime(value, &expected));
        WORD year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
        ASSERT_TRUE(SplitVariantTime(value, year, month, day, hour, minute, second, dayOfWeek, dayOfYear));
        EXPECT_EQ(year, expected.wYear);
        EXPECT_EQ(month, expected.wMonth);
        EXPECT_EQ(day, expected.wDay);
        EXPECT_EQ(hour, expected.wHour);
        // SYSTEMTIME counts Sunday as 0, while SplitVariantTime counts it as 1.
        EXPECT_EQ(dayOfWeek - 1, expected.wDayOfWeek);
        DATE back = 0;
        ASSERT_TRUE(MakeVariantTime(year, month, day, hour, minute, second, 0, back));
        EXPECT_DOUBLE_EQ(back, value);
    }
}

// 36585.5 must become 2000-02-29 12:00 UTC unchanged, with no zone shift applied.
TEST(VariantTime, VariantTimeToFileTimeKeepsTheZone)
{
    const DATE value = 36585.5;
    FILETIME result{};
    ASSERT_TRUE(VariantTimeToFileTime(&value, result));
    const FILETIME expected = UtcFileTime(2000, 2, 29, 12, 0, 0);
    EXPECT_TRUE(IsEqualFileTime(&result, &expected));
}

// Runs in the test's default zone (Europe/Berlin) and again under America/New_York.
// Local time is the system's: the zone's bias in force now, as FileTimeToLocalFileTime
// applies it to every date.
TEST(LocalTimeConversion, ConvertsWithTheZonesCurrentBias)
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD zoneState = GetTimeZoneInformation(&zone);
    // Bias is in minutes, with UTC = local + Bias. Berlin's is -60 and New York's is 300; any
    // other zone skips the test.
    if (zone.Bias != -60 && zone.Bias != 300)
        GTEST_SKIP() << "expected Europe/Berlin or America/New_York, got a bias of " << zone.Bias;
    // offset is the number of minutes to add to UTC to get local time. For example, New York in
    // daylight time gives -(300 + -60) = -240, and Berlin in standard time gives -(-60 + 0) = 60.
    const int offset = -(zone.Bias + (zoneState == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias));

    // Some cases fall near the 2024 daylight-saving changes and one at the 1900 start. Under the
    // current-bias rule, every case is shifted by the same offset.
    const FILETIME cases[] = {
        UtcFileTime(2024, 1, 15, 12, 0, 0),
        UtcFileTime(2024, 7, 15, 12, 0, 0, 250, 1234),
        UtcFileTime(2024, 3, 31, 0, 59, 59, 999, 9999),
        UtcFileTime(2024, 11, 3, 6, 0, 0, 1, 5),
        UtcFileTime(1999, 12, 31, 23, 30, 0),
        UtcFileTime(1900, 1, 1, 0, 0, 0),
    };
    for (const FILETIME& utc : cases)
    {
        SCOPED_TRACE(testing::Message() << FileTimeToUInt64(utc) << " offset " << offset);
        // Minutes × 60 seconds × 10,000,000 ticks per second.
        const FILETIME localTime = AddToFileTime(&utc, offset * 60LL * 10000000);
        SYSTEMTIME parts{};
        ASSERT_TRUE(FileTimeToSystemTime(&localTime, &parts));
        // SYSTEMTIME drops ticks below one millisecond (10,000 ticks), so they are added back as a
        // fraction of a millisecond. In the second case, 250 ms plus 1234 ticks gives 250.1234 ms.
        const LONGLONG subMillisecond = FileTimeToUInt64(localTime) % 10000;
        DATE expected = 0;
        ASSERT_TRUE(MakeVariantTime(parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute,
                                    parts.wSecond, parts.wMilliseconds + subMillisecond / 10000.0, expected));

        DATE local = 0;
        ASSERT_TRUE(FileTimeToLocalVariantTime(&utc, local));
        EXPECT_NEAR(local, expected, OneMillisecond / 1000);

        FILETIME back{};
        ASSERT_TRUE(LocalVariantTimeToFileTime(&local, back));
        // Near 45,000 days, one step of a double is 2^-37 day, about 6 ticks, so 20 ticks allows
        // for a few steps of loss.
        EXPECT_LE(std::llabs(FileTimeDifference(&back, &utc)), 20) << "within the double's precision";

        // CFileTimeToDateRoundTrip is expected to give back the exact FILETIME for a DATE it
        // produced itself, which is stricter than the 20-tick check above.
        CFileTimeToDateRoundTrip roundTrip;
        DATE remembered = 0;
        ASSERT_TRUE(roundTrip.FileTimeToDate(&utc, remembered));
        FILETIME exact{};
        ASSERT_TRUE(roundTrip.DateToFileTime(&remembered, exact));
        EXPECT_TRUE(IsEqualFileTime(&exact, &utc));

        // The date parts are rounded to the nearest second.
        const LONGLONG subSecond = FileTimeToUInt64(utc) % 10000000;
        // Half a second or more rounds up. In the third case, 59 s + 999 ms + 9999 ticks leaves
        // 9,999,999 ticks, so rounding is +1 tick and the result becomes 01:00:00. The offset is
        // whole minutes, so the UTC remainder equals the local one.
        const LONGLONG rounding = subSecond >= 5000000 ? 10000000 - subSecond : -subSecond;
        const FILETIME roundedLocal = AddToFileTime(&localTime, rounding);
        SYSTEMTIME roundedParts{};
        ASSERT_TRUE(FileTimeToSystemTime(&roundedLocal, &roundedParts));
        DateParts dateParts{};
        // FileTimeToDateParts takes the UTC time but is expected to return local parts with
        // milliseconds zero.
        ASSERT_TRUE(FileTimeToDateParts(&utc, dateParts));
        EXPECT_EQ(dateParts.year, roundedParts.wYear);
        EXPECT_EQ(dateParts.day, roundedParts.wDay);
        EXPECT_EQ(dateParts.hour, roundedParts.wHour);
        EXPECT_EQ(dateParts.second, roundedParts.wSecond);
        EXPECT_EQ(dateParts.milliseconds, 0);
        FILETIME fromParts{};
        ASSERT_TRUE(DatePartsToFileTime(dateParts, fromParts));
        // Converting the parts back gives the rounded instant, so its distance from the original
        // equals rounding; for the third case that is 1 tick.
        EXPECT_EQ(FileTimeDifference(&fromParts, &utc), rounding);
    }
}

TEST(LocalTimeConversion, SubSecondPartsBefore1900CountTheRightWay)
{
    // 1899-06-01 falls before the epoch in either zone, so the DATE is negative. The 20-tick round
    // trip shows that the 400 ms plus 25 ticks were counted forward within the day, not backward.
    const FILETIME utc = UtcFileTime(1899, 6, 1, 10, 20, 30, 400, 25);
    DATE local = 0;
    ASSERT_TRUE(FileTimeToLocalVariantTime(&utc, local));
    ASSERT_LT(local, 0);
    FILETIME back{};
    ASSERT_TRUE(LocalVariantTimeToFileTime(&local, back));
    EXPECT_LE(std::llabs(FileTimeDifference(&back, &utc)), 20);
}

TEST(FileTime, ComparisonsAndArithmetic)
{
    // The two values are 2^32 and 2^32 + 5. They share the high half and differ by 5 in the low
    // half.
    const FILETIME early = UInt64ToFileTime(0x0000000100000000ULL);
    const FILETIME late = UInt64ToFileTime(0x0000000100000005ULL);
    EXPECT_TRUE(IsEarlierFileTime(&early, &late));
    EXPECT_FALSE(IsEarlierFileTime(&late, &early));
    EXPECT_TRUE(IsNotLaterFileTime(&early, &early));
    EXPECT_TRUE(IsLaterFileTime(&late, &early));
    EXPECT_TRUE(IsNotEarlierFileTime(&late, &late));
    EXPECT_TRUE(IsEqualFileTime(&early, &early));
    EXPECT_TRUE(IsNotEqualFileTime(&early, &late));
    EXPECT_EQ(FileTimeDifference(&late, &early), 5);
    EXPECT_EQ(FileTimeDifference(&early, &late), -5);
    const FILETIME sum = AddToFileTime(&early, 5);
    EXPECT_TRUE(IsEqualFileTime(&sum, &late));
    // Subtracting 1 from 2^32 must borrow from the high half, leaving high 0 and low 0xFFFFFFFF.
    const FILETIME carried = AddToFileTime(&early, -1);
    EXPECT_EQ(carried.dwHighDateTime, 0u);
    EXPECT_EQ(carried.dwLowDateTime, 0xFFFFFFFFu);
    const FILETIME difference = SubtractFromFileTime(&late, 5);
    EXPECT_TRUE(IsEqualFileTime(&difference, &early));
    EXPECT_FALSE(IsFileTimeSet(&NullFileTime));
    EXPECT_TRUE(IsFileTimeSet(&early));
}
