/*
 * Tests the decimal text readers and the decimal formatter under a comma-decimal C locale. Integer
 * reading takes the leading number and clamps it to the 32- or 64-bit range. The double reader
 * takes only a dot as the point. The whole-number reader accepts one number with nothing but
 * blanks around it.
 */
#include "mbus/decoding/DecimalTextNumbers.h"
#include "mbus/decoding/MBusTagScaling.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{

struct IntegerCase
{
    const char* text;
    long long int32;
    long long int64;
};

// "- 5" gives 0 because the sign must touch a digit. "18446744073709551615" exceeds both ranges
// and clamps to each maximum. "15.01.25" stops at the first dot.
const IntegerCase IntegerCases[] = {
    {"  -42abc", -42, -42},
    {"+7", 7, 7},
    {"\t\n12", 12, 12},
    {"N/A (0x00)", 0, 0},
    {"", 0, 0},
    {"- 5", 0, 0},
    {"2147483647", 2147483647LL, 2147483647LL},
    {"2147483648", 2147483647LL, 2147483648LL},
    {"-2147483649", -2147483648LL, -2147483649LL},
    {"18446744073709551615", 2147483647LL, 9223372036854775807LL},
    {"-9223372036854775808", -2147483648LL, -9223372036854775807LL - 1},
    {"15.01.25", 15, 15},
};

TEST(DecimalTextNumbers, LeadingIntegerSaturatesAtTheLimits)
{
    for (const IntegerCase& c : IntegerCases) {
        EXPECT_EQ(TextToInt32(c.text), c.int32) << c.text;
        EXPECT_EQ(TextToInt64(c.text), c.int64) << c.text;
    }
}

struct DoubleCase
{
    const char* text;
    double value;
};

// Unlike the configuration float parser, a comma ends the number here, so "1,5" gives 1.0.
// "15.01.25" stops at the second dot and gives 15.01.
const DoubleCase DoubleCases[] = {
    {"12.50", 12.5}, {" -0.25x", -0.25}, {"+3e2", 300.0}, {"15.01.25", 15.01},
    {"N/A (0x0D)", 0.0}, {"", 0.0}, {"1,5", 1.0}, {"--1", 0.0},
};

TEST(DecimalTextNumbers, FloatingNumbersIgnoreTheThreadLocale)
{
    // A locale with a decimal comma must change neither reading nor writing.
    std::setlocale(LC_NUMERIC, "German_Germany.1252");
    for (const DoubleCase& c : DoubleCases)
        EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.value) << c.text;
    // 1.25 is exact in binary and formats as "1.2", so an exact tie goes to the even digit.
    EXPECT_EQ(MBusTagScaling::FormatDecimals(1.25, 1), "1.2");
    EXPECT_EQ(MBusTagScaling::FormatDecimals(-1.35, 1), "-1.4");
    // EXPECT failures do not leave the test, so the C locale is always restored for the tests that
    // follow.
    std::setlocale(LC_NUMERIC, "C");
}

struct WholeNumberCase
{
    const char* text;
    bool whole;
    double value;
};

const WholeNumberCase WholeNumberCases[] = {
    {"12.50", true, 12.5}, {" -0.25 ", true, -0.25}, {"+3e2", true, 300.0}, {"00001234", true, 1234.0},
    {"15.01.25", false, 0}, {" -0.25x", false, 0}, {"1,5", false, 0},   {"--1", false, 0},
    {"N/A (0x0D)", false, 0}, {"", false, 0},       {"  ", false, 0},    {"12 34", false, 0},
};

TEST(DecimalTextNumbers, WholeNumberIsOneNumberWithNothingElseButBlanks)
{
    for (const WholeNumberCase& c : WholeNumberCases) {
        // Starting from -1 means a true result that never wrote the number fails the value check.
        double number = -1.0;
        EXPECT_EQ(ReadWholeNumber(c.text, number), c.whole) << c.text;
        if (c.whole) {
            EXPECT_DOUBLE_EQ(number, c.value) << c.text;
        }
    }
}

}
