/*
 * Table tests for two small helpers. FindOneOf returns a pointer one past the first character of
 * the text that is in the set. It returns null when nothing matches, when the set or text is
 * empty, or when the text is null. ReverseBits16 mirrors the bit order of a 16-bit value and is
 * its own inverse.
 */
#include "foundation/text/SmallUtilities.h"

#include <gtest/gtest.h>

namespace
{
TEST(SmallUtilitiesTest, FindOneOfPointsBehindTheMatch)
{
    struct Case
    {
        const char* text;
        const char* set;
        int expectedOffset;  // -1: NULL
    } cases[] = {
        {"Pump.Flow", ".", 5},
        {"Pump.Flow", "wP", 1},
        {"Pump.Flow", "xyz", -1},
        {"", ".", -1},
        {"a.b", "", -1},
        {"abc", "c", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const char* found = FindOneOf(c.text, c.set);
        if (c.expectedOffset < 0)
        {
            EXPECT_EQ(found, nullptr);
        }
        else
        {
            // For "abc" with set "c" the match is at index 2, so the result is text + 3, the
            // terminator.
            EXPECT_EQ(found, c.text + c.expectedOffset);
        }
    }
    EXPECT_EQ(FindOneOf(nullptr, "."), nullptr);
}

TEST(SmallUtilitiesTest, ReverseBits16)
{
    const struct
    {
        WORD value;
        WORD expected;
    } cases[] = {{0x0001, 0x8000}, {0x00F0, 0x0F00}, {0x0000, 0x0000}, {0xFFFF, 0xFFFF}, {0x1234, 0x2C48}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReverseBits16(c.value), c.expected);
        EXPECT_EQ(ReverseBits16(c.expected), c.value);
    }
    EmptyCheckpoint();
}
} // namespace
