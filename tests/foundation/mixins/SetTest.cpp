/*
 * Tests the CSet hash set with string, pointer, DWORD, WORD and GUID keys. Add keeps one entry per
 * key, and Remove and Contains report membership. A walk with GetStartPosition and GetNext may
 * remove the entry it just returned without skipping or repeating any other entry.
 */
#include "foundation/mixins/Set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
struct Item : public virtual CObject
{
    explicit Item(int number) : number(number) {}
    int number;
};

TEST(Set, AddKeepsOneEntryPerKeyAndRemoveTellsWhetherItWasThere)
{
    CSet<CString, LPCSTR> names;
    names.Add("a");
    names.Add("a");
    // Keys are case-sensitive, so a and A are two entries.
    names.Add("A");
    EXPECT_EQ(names.GetCount(), 2);
    EXPECT_TRUE(names.Contains("a"));
    EXPECT_TRUE(names.Remove("a"));
    EXPECT_FALSE(names.Remove("a"));
    EXPECT_FALSE(names.Contains("a"));
    EXPECT_EQ(names.GetCount(), 1);
    names.RemoveAll();
    EXPECT_TRUE(names.IsEmpty());
}

TEST(Set, WalkMayRemoveTheEntryJustReturned)
{
    // The vector is filled completely before any pointer is taken, so no reallocation can move the
    // items the set points at.
    std::vector<Item> storage;
    for (int number = 0; number < 100; ++number)
        storage.emplace_back(number);

    CSet<Item*, Item*&> items;
    // A table of 17 buckets for 100 items puts several items in each bucket, so removals during
    // the walk happen inside shared buckets.
    items.InitHashTable(17);
    for (Item& item : storage)
    {
        Item* pointer = &item;
        items.Add(pointer);
    }
    ASSERT_EQ(items.GetCount(), 100);

    std::vector<int> seen;
    for (POSITION position = items.GetStartPosition(); position != nullptr;)
    {
        Item* item = items.GetNext(position);
        seen.push_back(item->number);
        if (item->number % 2 == 0)
        {
            EXPECT_TRUE(items.Remove(item));
        }
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 100u);
    for (int number = 0; number < 100; ++number)
        EXPECT_EQ(seen[number], number);
    EXPECT_EQ(items.GetCount(), 50);
}

TEST(Set, HoldsDwordsWordsAndGuids)
{
    CSet<DWORD, DWORD> locales;
    locales.Add(0x800);
    EXPECT_TRUE(locales.Contains(0x800));
    EXPECT_FALSE(locales.Contains(0x409));

    CSet<WORD, WORD> types;
    types.Add(4);
    EXPECT_TRUE(types.Contains(4));

    GUID clsid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    CSet<GUID, GUID&> classes;
    classes.Add(clsid);
    // An equal GUID held in another variable is the same key, so the count stays 1.
    GUID copy = clsid;
    classes.Add(copy);
    EXPECT_EQ(classes.GetCount(), 1);
    POSITION position = classes.GetStartPosition();
    EXPECT_TRUE(classes.GetNext(position) == clsid);
    EXPECT_EQ(position, nullptr);
}
} // namespace
