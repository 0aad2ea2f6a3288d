/*
 * Tests the functions that copy SAFEARRAY vectors into DWORD lists and sets and into string sets,
 * that build a VARIANT vector from a string set, and that move every lower bound of an array.
 * ToVector and Keys flatten the collections for comparison. Keys also checks that each map value
 * equals its key, which is how these sets are stored. The cases show which element types and
 * shapes are accepted, and that failures leave the target collections empty.
 */
#include "foundation/variant/SafeArrayConversions.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include "tests/foundation/variant/SafeArrayFill.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
std::vector<DWORD> ToVector(const CDWordList& list)
{
    std::vector<DWORD> values;
    // GetNext returns the current entry and advances position, which becomes null after the last
    // entry.
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        values.push_back(list.GetNext(position));
    return values;
}

std::set<std::string> Keys(const CStringMap& map)
{
    std::set<std::string> keys;
    for (POSITION position = map.GetStartPosition(); position != nullptr;)
    {
        CString key;
        CString value;
        map.GetNextAssoc(position, key, value);
        EXPECT_EQ(key, value);
        keys.insert(key.GetString());
    }
    return keys;
}

TEST(SafeArrayConversionsTest, SetLowerBounds)
{
    // Each SAFEARRAYBOUND is {count, lower bound}, so both arrays have 2 × 3 = 6 elements.
    SAFEARRAYBOUND zeroBased[2] = {{2, 0}, {3, 0}};
    SAFEARRAYBOUND mixed[2] = {{2, 0}, {3, 7}};
    struct Case
    {
        const char* name;
        SAFEARRAYBOUND* bounds;
        LONG newLowerBound;
        bool locked;
        HRESULT expected;
    } cases[] = {
        {"already there", zeroBased, 0, false, S_FALSE},
        {"one moves", mixed, 0, false, S_OK},
        {"all move", zeroBased, -3, false, S_OK},
        {"inside AccessData", mixed, 0, true, DISP_E_ARRAYISLOCKED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSafeArray array;
        ASSERT_TRUE(array.Create(VT_I4, 2, c.bounds));
        void* data = nullptr;
        if (c.locked)
        {
            ASSERT_EQ(array.AccessData(&data), S_OK);
        }
        EXPECT_EQ(SetSafeArrayLowerBounds(array.GetSafeArray(), c.newLowerBound), c.expected);
        if (c.locked)
        {
            ASSERT_EQ(array.UnaccessData(), S_OK);
        }
        if (SUCCEEDED(c.expected))
        {
            for (UINT dimension = 1; dimension <= 2; ++dimension)
            {
                LONG bound = 99;
                EXPECT_EQ(array.GetLBound(dimension, &bound), S_OK);
                EXPECT_EQ(bound, c.newLowerBound);
            }
            // Moving the bounds must not change the number of elements.
            EXPECT_EQ(array.GetElementCount(), 6u);
        }
    }
    EXPECT_EQ(SetSafeArrayLowerBounds(nullptr, 0), E_POINTER);
}

TEST(SafeArrayConversionsTest, VectorsToDWordCollections)
{
    struct Case
    {
        const char* name;
        VARTYPE type;
        std::vector<LONG> values;
        bool matrix;
        HRESULT expected;
        std::vector<DWORD> list;
        size_t setCount;
    } cases[] = {
        {"signed", VT_I4, {7, 8, 8, -1}, false, S_OK, {7, 8, 8, 0xFFFFFFFF}, 3},
        {"unsigned", VT_UI4, {1}, false, S_OK, {1}, 1},
        {"empty", VT_I4, {}, false, S_OK, {}, 0},
        {"matrix", VT_I4, {}, true, E_INVALIDARG, {}, 0},
        {"16-bit elements", VT_I2, {}, false, E_INVALIDARG, {}, 0},
        {"text elements", VT_BSTR, {}, false, E_INVALIDARG, {}, 0},
        {"VARIANT elements", VT_VARIANT, {}, false, E_INVALIDARG, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSafeArray array;
        if (c.matrix)
        {
            SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
            ASSERT_TRUE(array.Create(c.type, 2, bounds));
        }
        else if (c.type == VT_I4 || c.type == VT_UI4)
        {
            // Lower bound 5 shows that vectors need not start at 0.
            FillVector(array, c.type, 5, c.values);
        }
        else
        {
            ASSERT_TRUE(array.CreateVector(c.type, 0, 2));
        }
        CDWordList list;
        // The seeded 123 must be gone after every call, even a failing one, because the expected
        // list and set hold only the converted values.
        list.AddTail(123);
        CDWordMap set;
        set[123] = 123;
        EXPECT_EQ(SafeArrayToList(array, list), c.expected);
        EXPECT_EQ(SafeArrayToSet(array.GetSafeArray(), set), c.expected);
        EXPECT_EQ(ToVector(list), c.list);
        EXPECT_EQ(static_cast<size_t>(set.GetCount()), c.setCount);
        for (DWORD value : c.list)
        {
            DWORD stored = 0;
            EXPECT_TRUE(set.Lookup(value, stored));
            EXPECT_EQ(stored, value);
        }
    }
    CDWordList list;
    // A null array throws CInvalidArgException, whereas SetSafeArrayLowerBounds returns E_POINTER.
    EXPECT_THROW(SafeArrayToList(static_cast<SAFEARRAY*>(nullptr), list), CInvalidArgException);
}

TEST(SafeArrayConversionsTest, TextVectorToStringSet)
{
    CSafeArray texts;
    FillTexts(texts, {L"Flow", nullptr, L"Energy", L"Flow"});
    CStringMap map;
    map["old"] = "old";
    // The NULL BSTR becomes an empty key, the second "Flow" is stored once, and the seeded "old"
    // is removed.
    EXPECT_EQ(SafeArrayToStringSet(texts, map), S_OK);
    EXPECT_EQ(Keys(map), (std::set<std::string>{"", "Energy", "Flow"}));

    CSafeArray variants;
    ASSERT_TRUE(variants.CreateVector(VT_VARIANT, 0, 1));
    // A VARIANT vector is refused and the map is still emptied.
    EXPECT_EQ(SafeArrayToStringSet(variants.GetSafeArray(), map), E_INVALIDARG);
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(SafeArrayConversionsTest, StringSetToVariantVector)
{
    for (const std::vector<std::string>& values :
         {std::vector<std::string>{}, std::vector<std::string>{"Flow", "Energy", "Volume"}})
    {
        SCOPED_TRACE(values.size());
        CStringMap map;
        for (const std::string& value : values)
            map[value.c_str()] = value.c_str();
        CSafeArray array;
        // Runs once for an empty map and once for three entries, and expects a 0-based VT_VARIANT
        // vector holding one BSTR per value.
        ASSERT_EQ(StringSetToSafeArray(map, array), S_OK);
        ASSERT_TRUE(array.IsVector());
        VARTYPE type = VT_EMPTY;
        EXPECT_EQ(array.GetVartype(&type), S_OK);
        EXPECT_EQ(type, VT_VARIANT);
        LONG lower = -1;
        EXPECT_EQ(array.GetLowerBound(&lower), S_OK);
        EXPECT_EQ(lower, 0);
        ASSERT_EQ(array.GetElementCount(), values.size());

        // The elements come in the map's walk order.
        POSITION position = map.GetStartPosition();
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
        {
            CComVariant element;
            ASSERT_EQ(array.GetElementAt(i, &element), S_OK);
            ASSERT_EQ(element.vt, VT_BSTR);
            EXPECT_EQ(CString(element.bstrVal), GetNextMapValue(map, position));
        }
        // position reaching null after the last element shows the vector holds no more and no
        // fewer values than the map.
        EXPECT_EQ(position, nullptr);
        // array already holds a vector, and a CSafeArray cannot be created a second time, so the
        // call throws.
        EXPECT_THROW(StringSetToSafeArray(map, array), CInvalidArgException);
    }
}
} // namespace
