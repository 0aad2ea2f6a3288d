/*
 * A typed suite runs the same CMap walks over five key kinds. It fills 300 entries, removes each
 * entry right after the walk returns it, and checks that every entry is seen once and the right
 * ones survive. It does this with the default table, with set sizes, and after resizing a filled
 * map. Plain tests follow, covering walk order within buckets, lookup, set and remove, pair walks,
 * refused arguments, case-sensitive string maps and typed pointer maps.
 */
#include "platform/Map.h"

#include "platform/MapPtrToPtr.h"
#include "platform/MapStringToPtr.h"
#include "platform/MapStringToString.h"
#include "platform/MemoryException.h"
#include "platform/TypedPtrMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace
{
// Key kinds the system's maps and sets use, each with its argument type.
struct DwordKeys
{
    using Key = DWORD;
    using ArgKey = DWORD;
    // Handle-like keys, 7 apart from a fixed base.
    static Key Make(int index) { return 0x00C00C01u + static_cast<DWORD>(index) * 7u; }
};

struct WordKeys
{
    using Key = WORD;
    using ArgKey = WORD;
    // Spaced 3 apart; 300 keys reach 897, well inside a WORD.
    static Key Make(int index) { return static_cast<WORD>(index * 3); }
};

struct TextKeys
{
    using Key = CString;
    using ArgKey = LPCSTR;
    static Key Make(int index)
    {
        CString key;
        // Zero-padded names, "Tag000" up to "Tag299".
        key.Format("Tag%03d", index);
        return key;
    }
};

struct GuidKeys
{
    using Key = GUID;
    using ArgKey = const GUID&;
    static Key Make(int index)
    {
        // Both Data1 and the last byte vary with the index.
        return GUID{0xA0000000u + static_cast<DWORD>(index), 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, static_cast<BYTE>(index)}};
    }
};

struct PointerKeys
{
    using Key = const int*;
    using ArgKey = const int*;
    static Key Make(int index)
    {
        // A static array gives distinct, stable addresses; the index must stay below 1000.
        static int objects[1000];
        return &objects[index];
    }
};

template <class Keys>
class MapWalk : public testing::Test
{
protected:
    using Key = typename Keys::Key;
    using ArgKey = typename Keys::ArgKey;
    using Map = CMap<Key, ArgKey, int, int>;

    static void Fill(Map& map, int count)
    {
        for (int index = 0; index < count; ++index)
            map.SetAt(Keys::Make(index), index);
    }

    // Walks the map, removing every entry whose value passes the test as soon as the
    // walk has returned it; answers the values seen, in walk order.
    static std::vector<int> WalkRemoving(Map& map, bool (*remove)(int))
    {
        std::vector<int> seen;
        for (POSITION position = map.GetStartPosition(); position != nullptr;)
        {
            Key key{};
            int value = -1;
            map.GetNextAssoc(position, key, value);
            seen.push_back(value);
            // Each value names its key, so the returned key must match Make(value).
            EXPECT_TRUE(key == Keys::Make(value));
            if (remove(value))
            {
                // Removes the entry just returned; the position already points past it.
                EXPECT_TRUE(map.RemoveKey(key));
            }
        }
        return seen;
    }

    static void ExpectWalkRemovingEntryJustReturned(Map& map)
    {
        constexpr int Count = 300;
        Fill(map, Count);
        ASSERT_EQ(map.GetCount(), Count);

        // Removes two of every three, keeping 0, 3, …, 297.
        std::vector<int> seen = WalkRemoving(map, [](int value) { return value % 3 != 0; });
        std::sort(seen.begin(), seen.end());
        // Sorting shows that each of the 300 entries was seen exactly once despite the removals.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(Count));
        for (int index = 0; index < Count; ++index)
            EXPECT_EQ(seen[index], index);

        // 300 / 3 = 100 entries survive.
        EXPECT_EQ(map.GetCount(), Count / 3);
        for (int index = 0; index < Count; ++index)
        {
            int value = -1;
            EXPECT_EQ(map.Lookup(Keys::Make(index), value) != FALSE, index % 3 == 0);
        }

        // The second walk removes all that is left.
        seen = WalkRemoving(map, [](int) { return true; });
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(Count / 3));
        EXPECT_TRUE(map.IsEmpty());
        EXPECT_EQ(map.GetStartPosition(), nullptr);
    }
};

using KeyKinds = testing::Types<DwordKeys, WordKeys, TextKeys, GuidKeys, PointerKeys>;
TYPED_TEST_SUITE(MapWalk, KeyKinds);

TYPED_TEST(MapWalk, RemovesEntryJustReturnedWithDefaultTable)
{
    typename TestFixture::Map map;
    // A default-built map has 17 buckets.
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    TestFixture::ExpectWalkRemovingEntryJustReturned(map);
}

TYPED_TEST(MapWalk, RemovesEntryJustReturnedAfterInitHashTable)
{
    // One bucket puts every entry in a single chain; 191 and 1009 spread them.
    for (const UINT buckets : {1u, 191u, 1009u})
    {
        SCOPED_TRACE(buckets);
        typename TestFixture::Map map;
        map.InitHashTable(buckets);
        EXPECT_EQ(map.GetHashTableSize(), buckets);
        TestFixture::ExpectWalkRemovingEntryJustReturned(map);
    }
}

TYPED_TEST(MapWalk, KeepsEntriesWhenTableIsResized)
{
    typename TestFixture::Map map;
    TestFixture::Fill(map, 50);
    // Resizing a map that already holds 50 entries keeps each one findable with its value.
    map.InitHashTable(191);
    EXPECT_EQ(map.GetHashTableSize(), 191u);
    EXPECT_EQ(map.GetCount(), 50);
    for (int index = 0; index < 50; ++index)
    {
        int value = -1;
        EXPECT_TRUE(map.Lookup(TypeParam::Make(index), value));
        EXPECT_EQ(value, index);
    }
}

TEST(Map, WalksBucketByBucketNewestFirst)
{
    // Buckets of 17 under the integer hash; within a bucket the entry stored last
    // comes first.
    CMap<DWORD, DWORD, int, int> map;
    // For these small keys the hash is 16807 * n, and 16807 leaves 11 modulo 17, so the bucket is
    // 11 * n mod 17. For example, 1 and 103 both go to bucket 11, and 103, stored later, is walked
    // first.
    for (const DWORD id : {1u, 5u, 6u, 7u, 103u, 102u, 15000u, 15001u, 15009u, 15008u, 2u, 3u, 4u})
        map[id] = 0;
    std::vector<DWORD> order;
    for (POSITION position = map.GetStartPosition(); position != nullptr;)
    {
        DWORD id = 0;
        int value = 0;
        map.GetNextAssoc(position, id, value);
        order.push_back(id);
    }
    EXPECT_EQ(order, (std::vector<DWORD>{102, 15008, 5, 2, 15001, 7, 4, 103, 1, 15009, 15000, 6, 3}));
}

TEST(Map, LooksUpSetsAndRemoves)
{
    CMap<CString, LPCSTR, int, int> map;
    int value = -1;
    EXPECT_FALSE(map.Lookup("a", value));
    EXPECT_FALSE(map.RemoveKey("a"));
    EXPECT_EQ(map.PLookup("a"), nullptr);

    map.SetAt("a", 1);
    map["b"] = 2;
    map["a"] += 10;
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetSize(), 2);
    EXPECT_TRUE(map.Lookup("a", value));
    EXPECT_EQ(value, 11);
    // operator[] on a missing key inserts a value-initialised entry, so the count rises to 3.
    EXPECT_EQ(map["new"], 0);  // value-initialised
    EXPECT_EQ(map.GetCount(), 3);

    auto* pair = map.PLookup("b");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->key, "b");
    pair->value = 20;
    EXPECT_EQ(map["b"], 20);

    EXPECT_TRUE(map.RemoveKey("b"));
    EXPECT_FALSE(map.Lookup("b", value));
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    // RemoveAll keeps the 17-bucket table, and the map can be used again.
    EXPECT_EQ(map.GetHashTableSize(), 17u);
    map["again"] = 1;
    EXPECT_EQ(map.GetCount(), 1);
}

TEST(Map, PairWalkAllowsRemovingPairJustReturned)
{
    CMap<DWORD, DWORD, DWORD, DWORD> map;
    for (DWORD key = 0; key < 40; ++key)
        map[key] = key * 2;
    int visited = 0;
    for (auto* pair = map.PGetFirstAssoc(); pair != nullptr;)
    {
        auto* current = pair;
        // Moves on before the current pair is removed, so the walk never reads a freed pair.
        pair = map.PGetNextAssoc(pair);
        EXPECT_EQ(current->value, current->key * 2);
        map.RemoveKey(current->key);
        ++visited;
    }
    EXPECT_EQ(visited, 40);
    EXPECT_TRUE(map.IsEmpty());
}

TEST(Map, RefusesBrokenArguments)
{
    CMap<DWORD, DWORD, int, int> map;
    POSITION none = nullptr;
    DWORD key = 0;
    int value = 0;
    EXPECT_THROW(map.GetNextAssoc(none, key, value), CInvalidArgException);
    // Zero buckets is refused both by InitHashTable and by the constructor.
    EXPECT_THROW(map.InitHashTable(0), CInvalidArgException);
    EXPECT_THROW((CMap<DWORD, DWORD, int, int>(0)), CInvalidArgException);
}

TEST(MapStringToString, KeysAreCaseSensitiveTexts)
{
    CMapStringToString map;
    map.SetAt("Key", "upper");
    map.SetAt("key", "lower");
    CString value;
    EXPECT_TRUE(map.Lookup("Key", value));
    EXPECT_EQ(value, "upper");
    EXPECT_TRUE(map.Lookup("key", value));
    EXPECT_EQ(value, "lower");
    EXPECT_FALSE(map.Lookup("KEY", value));
    EXPECT_TRUE(map.IsKindOf(RUNTIME_CLASS(CMapStringToString)));
    EXPECT_TRUE(map.IsKindOf(RUNTIME_CLASS(CObject)));
    // The runtime class records the class name as written.
    EXPECT_STREQ(map.GetRuntimeClass()->m_lpszClassName, "CMapStringToString");
}

// A virtual CObject base, as in the typed list test, so pointer conversions must adjust.
struct Node : public virtual CObject
{
    int id = 0;
};

TEST(TypedPtrMap, StoresAndReturnsTypedPointers)
{
    Node first, second;
    first.id = 1;
    second.id = 2;
    CTypedPtrMap<CMapStringToPtr, CString, Node*> byName;
    byName.SetAt("first", &first);
    byName.SetAt("second", &second);
    Node* found = nullptr;
    EXPECT_TRUE(byName.Lookup("second", found));
    EXPECT_EQ(found, &second);
    EXPECT_FALSE(byName.Lookup("third", found));

    std::map<CString, int> seen;
    for (POSITION position = byName.GetStartPosition(); position != nullptr;)
    {
        CString name;
        Node* node = nullptr;
        byName.GetNextAssoc(position, name, node);
        // Walk order is not fixed, so the results are collected into a sorted std::map before
        // comparing.
        seen[name] = node->id;
    }
    EXPECT_EQ(seen, (std::map<CString, int>{{"first", 1}, {"second", 2}}));

    CTypedPtrMap<CMapPtrToPtr, Node*, Node*> links;
    // Pointer-to-pointer maps use node addresses as keys.
    links.SetAt(&first, &second);
    EXPECT_TRUE(links.Lookup(&first, found));
    EXPECT_EQ(found, &second);
}
} // namespace
