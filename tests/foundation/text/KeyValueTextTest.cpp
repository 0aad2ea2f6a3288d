/*
 * Tests conversion between CMapStringToString and "key: value; " text in both directions, and
 * splitting '&'-separated lists into a map and a list. Entries copies a map into a sorted
 * std::map, so results compare the same whatever order CMapStringToString iterates in.
 */
#include "foundation/text/KeyValueText.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
std::map<std::string, std::string> Entries(const CMapStringToString& map)
{
    std::map<std::string, std::string> entries;
    for (POSITION position = map.GetStartPosition(); position != nullptr;)
    {
        CString key;
        CString value;
        map.GetNextAssoc(position, key, value);
        entries[key.GetString()] = value.GetString();
    }
    return entries;
}

TEST(KeyValueTextTest, MapToTextWritesEveryPairInMapOrder)
{
    CMapStringToString map;
    CString text;
    EXPECT_TRUE(MapToText(map, text));
    EXPECT_EQ(text, "");
    map["A"] = "1";
    map["B"] = "x y";
    EXPECT_TRUE(MapToText(map, text));
    // The pair order follows map iteration, which is unspecified, so either order is accepted.
    // Each pair ends with "; ", including the last.
    EXPECT_TRUE(text == "A: 1; B: x y; " || text == "B: x y; A: 1; ") << text.GetString();

    CMapStringToString back;
    EXPECT_TRUE(TextToMap(text, back));
    EXPECT_EQ(Entries(back), Entries(map));
}

TEST(KeyValueTextTest, TextToMapRows)
{
    using Entries_t = std::map<std::string, std::string>;
    // Keys are trimmed and upper-cased, while values lose only leading blanks, so " 1 " becomes "1
    // ". Only the first colon splits, and a key repeated in any case fails. A failing text keeps
    // the pairs read before the bad part.
    struct Case
    {
        const char* text;
        bool result;
        Entries_t entries;
    } cases[] = {
        {" a : 1 ;b:2; ", true, {{"A", "1 "}, {"B", "2"}}},
        {"a:1;b", false, {{"A", "1"}}},
        {"a:1;A:2", false, {{"A", "1"}}},
        {";;", true, {}},
        {"", true, {}},
        {"k:v:w", true, {{"K", "v:w"}}},
        {"\t x \t: \n", true, {{"X", ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CMapStringToString map;
        // The stale "OLD" entry must be gone in every row, so TextToMap clears the map first, even
        // when it then fails.
        map["OLD"] = "gone";
        EXPECT_EQ(TextToMap(c.text, map), c.result);
        EXPECT_EQ(Entries(map), c.entries);
    }
}

TEST(KeyValueTextTest, SplitKeyValueList)
{
    CMapStringToString map;
    CStringList list;
    // Parts with '=' go to the map, split at the first '='; parts without it go to the list.
    SplitKeyValueList("a=1&b&c=", &map, &list);
    EXPECT_EQ(Entries(map), (std::map<std::string, std::string>{{"a", "1"}, {"c", ""}}));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHead(), "b");

    CMapStringToString mapOnly;
    // With no list, "b" is dropped. The later "a" overwrites the earlier one and keeps everything
    // after its first '=', giving "2=3".
    SplitKeyValueList("a=1&b&a=2=3", &mapOnly, nullptr);
    EXPECT_EQ(Entries(mapOnly), (std::map<std::string, std::string>{{"a", "2=3"}}));

    CStringList listOnly;
    // With no map, every part goes to the list, including those holding '='.
    SplitKeyValueList("x=1&&y&", nullptr, &listOnly);
    ASSERT_EQ(listOnly.GetCount(), 3); // the empty part between "&&" counts, the trailing "&" not
    EXPECT_EQ(listOnly.GetHead(), "x=1");
    EXPECT_EQ(listOnly.GetTail(), "y");

    // Passing neither target throws.
    EXPECT_THROW(SplitKeyValueList("a", nullptr, nullptr), CInvalidArgException);
}
} // namespace
