/*
 * Checks natural string comparison with one table that gives the expected sign for the
 * case-sensitive and the case-folding variant. Digit runs compare by value and spaces are skipped,
 * while leading zeros make a run sort lower, as in "pic02" before "pic2".
 */
#include "foundation/text/StrNatCmp.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Maps any result to -1, 0 or +1, so the table can hold signs whatever magnitude the comparisons
// return.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

struct NatCase
{
    const char* a;
    const char* b;
    int caseSensitive; // expected sign of StrNatCmp
    int caseFolded;    // expected sign of StrNatCaseCmp
};

const NatCase natCases[] = {
    {"item2", "item10", -1, -1},
    {"item10", "item2", +1, +1},
    {"x 1", "x1", 0, 0},
    {"1.010", "1.02", -1, -1},
    {"007", "7", -1, -1},
    {"a", "B", +1, -1},
    {"abc", "ABC", +1, 0},
    {"", "", 0, 0},
    {"", "a", -1, -1},
    {"a", "", +1, +1},
    {"item 10", "item10", 0, 0},
    {"x12y", "x12z", -1, -1},
    {"x123", "x124", -1, -1},
    {"x100", "x99", +1, +1},
    {"\x80", "a", -1, -1}, // signed bytes: 0x80 sorts below ASCII
    {"pic02", "pic2", -1, -1},
};

TEST(StrNatCmpTest, Table)
{
    for (const NatCase& c : natCases)
    {
        SCOPED_TRACE(std::string("'") + c.a + "' vs '" + c.b + "'");
        EXPECT_EQ(Sign(StrNatCmp(c.a, c.b)), c.caseSensitive);
        EXPECT_EQ(Sign(StrNatCaseCmp(c.a, c.b)), c.caseFolded);
    }
}
} // namespace
