/*
 * Tests a string list that joins its entries, compares whole lists and copies from a plain string
 * list. Each join case builds a list with MakeList and joins it forward and backward into a string
 * that already holds text. It checks that the old text is replaced, that a null separator or start
 * adds nothing, and that empty entries still get their separators.
 */
#include "foundation/text/StringListPlus.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
// Appends in the given order, so the first entry is the head and JoinForward follows the
// initializer order.
CStringListPlus MakeList(std::initializer_list<const char*> entries)
{
    CStringListPlus list;
    for (const char* entry : entries)
        list.AddTail(CString(entry));
    return list;
}
}

TEST(StringListPlus, Joins)
{
    struct Case
    {
        std::initializer_list<const char*> entries;
        const char* separator;
        const char* start;
        const char* forward;
        const char* reverse;
    };
    const Case cases[] = {
        {{"A", "B", "C"}, "\\", nullptr, "A\\B\\C", "C\\B\\A"},
        {{"A", "B", "C"}, nullptr, "X", "XABC", "XCBA"},
        {{"A", "B", "C"}, ", ", "X: ", "X: A, B, C", "X: C, B, A"},
        {{"only"}, "\\", nullptr, "only", "only"},
        {{}, "\\", "start", "start", "start"},
        {{}, nullptr, nullptr, "", ""},
        {{"", "B", ""}, "|", nullptr, "|B|", "|B|"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.forward);
        const CStringListPlus list = MakeList(test.entries);
        // Starts with text so that each join is seen to overwrite rather than append.
        CString out("old");
        // JoinForward hands back its output argument, which lets a join be used inside an
        // expression.
        EXPECT_EQ(&list.JoinForward(out, test.separator, test.start), &out);
        EXPECT_EQ(out, test.forward);
        list.JoinReverse(out, test.separator, test.start);
        EXPECT_EQ(out, test.reverse);
    }
}

TEST(StringListPlus, SettingsKeyPathFromComponentsAddedAtTheHead)
{
    // AddHead puts each later component in front, so the list runs from Channels to SOFTWARE and
    // the reverse join restores the path order.
    CStringListPlus path;
    for (const char* component : {"SOFTWARE", "Vendor", "Server", "Channels"})
        path.AddHead(CString(component));
    CString key;
    EXPECT_EQ(path.JoinReverse(key, "\\", nullptr), "SOFTWARE\\Vendor\\Server\\Channels");
}

TEST(StringListPlus, Comparison)
{
    struct Case
    {
        std::initializer_list<const char*> left;
        std::initializer_list<const char*> right;
        bool equal;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{"A", "B"}, {"A", "B"}, true},
        {{"A", "B"}, {"B", "A"}, false},
        {{"A"}, {"A", "B"}, false},
        {{"a"}, {"A"}, false},
    };
    for (const Case& test : cases)
    {
        const CStringListPlus left = MakeList(test.left);
        const CStringListPlus right = MakeList(test.right);
        // Both directions are checked, so equality is seen to be symmetric; it depends on order,
        // length and letter case.
        EXPECT_EQ(left == right, test.equal);
        EXPECT_EQ(right == left, test.equal);
    }
}

TEST(StringListPlus, CopyAndAssignment)
{
    CStringList plain;
    plain.AddTail(CString("x"));
    plain.AddTail(CString("y"));
    const CStringListPlus fromPlain(plain);
    EXPECT_TRUE(fromPlain == plain);
    CStringListPlus copy(fromPlain);
    EXPECT_TRUE(copy == fromPlain);
    CStringListPlus assigned = MakeList({"old", "entries", "here"});
    assigned = plain;
    EXPECT_TRUE(assigned == plain);
    assigned = MakeList({"z"});
    EXPECT_EQ(assigned.GetCount(), 1);
    // Self-assignment keeps the single entry.
    assigned = assigned;
    EXPECT_EQ(assigned.GetCount(), 1);
}
