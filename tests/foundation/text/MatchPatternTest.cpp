/*
 * Tests MatchPattern against a table of text, pattern, case flag and expected result, then checks
 * that patterns with many stars still answer quickly. The table covers '#' for one digit, '?' for
 * one character and '*' for any run, including an empty one. It also covers bracketed sets with
 * ranges and '!' negation, well-formed and malformed.
 */
#include "foundation/text/MatchPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{
struct MatchCase
{
    const char* text;
    const char* pattern;
    bool caseSensitive;
    bool expected;
};

// Some rows are easy to misread. An unclosed set such as "[abc" matches any single character. A
// reversed range "[z-a]" matches only 'z' and 'a'. "[a-]" matches neither 'b' nor '-', while
// "[-c]" matches '\x05' but not 'd'. "[]" matches nothing and "[!]" matches any character. '*' and
// '?' inside brackets are literal.
const MatchCase matchCases[] = {
    {"Counter12", "Counter##", true, true},
    {"Counter12", "Counter##", false, true},
    {"Counter12", "Counter#", true, false},
    {"Counter1x", "Counter##", true, false},
    {"abc", "*", true, true},
    {"", "*", true, true},
    {"", "**", true, true},
    {"", "?", true, false},
    {"", "#", true, false},
    {"", "[!a]", true, false},
    {"", "", true, true},
    {"a", "", true, false},
    {"ab", "?", true, false},
    {"ab", "??", true, true},
    {"Tag", "tag", false, true},
    {"Tag", "tag", true, false},
    {"b", "[a-c]", true, true},
    {"B", "[a-c]", false, true},
    {"B", "[a-c]", true, false},
    {"x", "[!abc]", true, true},
    {"b", "[!abc]", true, false},
    {"b", "[!a-c]", true, false},
    {"x", "[abc", true, true},
    {"x", "[!abc", true, true},
    {"xy", "[abc", true, false},
    {"a1b", "*#*", true, true},
    {"ab", "*#*", true, false},
    {"z", "[z-a]", true, true},
    {"a", "[z-a]", true, true},
    {"m", "[z-a]", true, false},
    {"b", "[a-]", true, false},
    {"-", "[a-]", true, false},
    {"a", "[!a-]", true, false},
    {"b", "[!a-]", true, false},
    {"a", "[]", true, false},
    {"]", "[]", true, false},
    {"a", "[!]", true, true},
    {"*", "[*]", true, true},
    {"x", "[*]", true, false},
    {"?", "[?]x", false, false},
    {"?x", "[?]x", false, true},
    {"\x05", "[-c]", true, true},
    {"d", "[-c]", true, false},
    {"\x90", "[\x80-\x7f]", true, true}, // signed bytes: 0x80 orders below 0x7f
    {"Pump.Flow", "Pump.*", true, true},
    {"Pump.Flow", "*.Flow", true, true},
    {"Pump.Flow", "*.flow", true, false},
    {"Pump.Flow", "*.flow", false, true},
    {"aXbXc", "*X*X*", true, true},
    {"aXb", "*X*X*", true, false},
    {"abcabd", "*abd", true, true},
    {"abcabc", "*abd", true, false},
    {"mississippi", "m*iss*ppi", true, true},
    {"mississippi", "m*iss*ssi", true, false},
    {"ab", "a*b*", true, true},
    {"acb", "a[bc]b", true, true},
    {"afb", "a[b-d]b", true, false},
};

TEST(MatchPatternTest, Table)
{
    for (const MatchCase& c : matchCases)
    {
        SCOPED_TRACE(std::string("'") + c.text + "' ~ '" + c.pattern + "' cs=" + (c.caseSensitive ? "1" : "0"));
        // The flag is passed as 1 or 0, and the result is compared with TRUE or FALSE.
        EXPECT_EQ(MatchPattern(c.text, c.pattern, c.caseSensitive ? 1 : 0), c.expected ? TRUE : FALSE);
    }
}

TEST(MatchPatternTest, ManyStarsAgainstLongNameAnswersAtOnce)
{
    // 100000 stars must match 10000 characters, and the same stars with an 'x' appended must fail.
    const std::string pattern(100000, '*');
    const std::string name(10000, 'n');
    const std::string failing = pattern + "x";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(MatchPattern(name.c_str(), pattern.c_str(), 1));
    EXPECT_FALSE(MatchPattern(name.c_str(), failing.c_str(), 1));
    // Alternating stars and items: still quadratic at worst, never exponential.
    std::string mixed;
    // 2000 "*n" pairs plus a final 'x' can never match a name with no 'x', so every star has to be
    // retried.
    for (int i = 0; i < 2000; ++i)
        mixed += "*n";
    mixed += "x";
    EXPECT_FALSE(MatchPattern(name.c_str(), mixed.c_str(), 1));
    // One limit of 5 seconds covers all three calls.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
} // namespace
