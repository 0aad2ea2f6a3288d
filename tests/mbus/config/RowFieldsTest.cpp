/*
 * Tests the helpers that read configuration rows. Number parsers clamp at the 32-bit limits and
 * read a comma as a decimal point. Field readers report whether a column held a value, and key
 * builders join a row's columns into lookup keys.
 */
#include "mbus/config/ConfigurationKeys.h"
#include "mbus/config/RowFields.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
// Reading stops at the first non-digit, so "+7x" gives 7 and "1.9" gives 1. Any value past the int
// range clamps to INT_MAX or INT_MIN, from one beyond ("2147483648") to twenty digits.
TEST(RowFields, DecimalIntegersSaturateBeyond32Bits)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        {"12", 12},          {"  -5", -5},     {"+7x", 7},           {"", 0},
        {"abc", 0},          {"\t42", 42},     {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN}, {"1.9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimalInt(c.text), c.value) << c.text;
}

// "0x10" reads 0.0 because reading stops at the x. An exponent with no digits ("1e") is dropped,
// while "7e-1x" keeps its exponent and gives 0.7.
TEST(RowFields, DecimalFloatsIgnoreTheLocaleAndTakeACommaAsPoint)
{
    const struct
    {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},  {"1,5", 1.5},    {" 2.5e2", 250.0}, {"abc", 0.0}, {"1e", 1.0},
        {"-0.016", -0.016}, {".5", 0.5}, {"0x10", 0.0},  {"3.", 3.0},  {"7e-1x", 0.7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDecimalFloat(c.text), c.value) << c.text;
}

// The int reader treats an empty column like a missing one: it returns false and writes the
// default. The text reader counts an empty column as given and returns "". The IfSet form leaves
// the value untouched when the column is missing.
TEST(RowFields, FieldReadersTellGivenEmptyAndMissingColumnsApart)
{
    CStringArray row;
    row.Add("5");
    row.Add("");
    int value = 9;
    EXPECT_TRUE(GetIntField(row, 0, value, 1));
    EXPECT_EQ(value, 5);
    EXPECT_FALSE(GetIntField(row, 1, value, 1));
    EXPECT_EQ(value, 1);
    value = 9;
    EXPECT_FALSE(GetIntFieldIfSet(row, 2, value));
    EXPECT_EQ(value, 9);
    CString text = "x";
    EXPECT_TRUE(GetTextField(row, 1, text, "fallback"));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(GetTextField(row, 2, text, "fallback"));
    EXPECT_EQ(text, "fallback");
    EXPECT_EQ(IntOrDefault("", 3), 3);
    EXPECT_EQ(TextOrDefault("", "d"), "d");
}

// Column 1 is the channel, 2 the group, 3 the device and 5 the area. An empty area or group drops
// its prefix and the underscore.
TEST(RowFields, KeysJoinAreaAndChannelAndGroupAndDevice)
{
    CStringArray row;
    for (const char* field : {"[TAG]", "c1", "g1", "d1", "t1", "a1"})
        row.Add(field);
    EXPECT_EQ(MakeChannelKey(row), "a1_c1");
    EXPECT_EQ(MakeDeviceKey(row), "g1_d1");
    row[2] = "";
    row[5] = "";
    EXPECT_EQ(MakeChannelKey(row), "c1");
    EXPECT_EQ(MakeDeviceKey(row), "d1");
}
} // namespace
