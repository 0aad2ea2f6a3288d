/*
 * Checks the property map a leaf keeps. Refresh builds entries from a facts record and
 * RefreshValues fills the value, quality and stamp entries from a cached value-time-quality;
 * lookups, ID walks and item-ID queries then read them back. Facts gives every test the same
 * record, varying only the data type and EU type. Walks follow the map's own order, so the tests
 * compare exact sequences rather than sets.
 */
#include "opcserver/runtime/QELLeafPropertyMap.h"

#include "foundation/time/VariantTime.h"
#include "idl/OpcError.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/QELProperty.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
CQELLeafPropertyFacts Facts(VARTYPE type, DWORD euType)
{
    CQELLeafPropertyFacts facts;
    facts.canonicalDataType = type;
    facts.accessRights = 3;
    facts.euType = euType;
    facts.euLow = 0.0;
    facts.euHigh = 100.0;
    facts.itemID = "Line 1.Flow";
    facts.name = "Flow";
    facts.visible = true;
    facts.addable = true;
    return facts;
}

// As a leaf fills its map when it is attached.
void FillAsAttached(CQELLeafPropertyMap& map, const CQELLeafPropertyFacts& facts, const CVTQ& cache)
{
    map.Refresh(facts);
    map.RefreshValues(cache);
}

// Starts with a null position; on an empty map GetFirstID returns false and the list stays empty.
std::vector<DWORD> WalkIDs(const CQELLeafPropertyMap& map)
{
    std::vector<DWORD> ids;
    POSITION position = nullptr;
    DWORD id = 0;
    for (bool more = map.GetFirstID(position, id); more; more = map.GetNextID(position, id))
        ids.push_back(id);
    return ids;
}

// A missing id fails the expectation but still returns an empty variant, so the test goes on.
CComVariant Value(const CQELLeafPropertyMap& map, DWORD id)
{
    CComVariant value;
    EXPECT_TRUE(map.Lookup(id, &value)) << id;
    return value;
}

// The analog case (VT_I4, EU type 1) has 102 and 103 on top of the 11 ids of the string case.
// ListIDs must give exactly the order of the walk.
TEST(QELLeafPropertyMap, IDsOfAnalogAndOtherLeavesInMapOrder)
{
    struct Case
    {
        VARTYPE type;
        DWORD euType;
        std::vector<DWORD> ids;
    };
    const Case cases[] = {
        {VT_I4, 1, {102, 15008, 5, 2, 15001, 7, 4, 103, 1, 15009, 15000, 6, 3}},
        {VT_BSTR, 0, {15008, 5, 2, 15001, 7, 4, 1, 15009, 15000, 6, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        CQELLeafPropertyMap map;
        FillAsAttached(map, Facts(c.type, c.euType), CVTQ());
        EXPECT_EQ(static_cast<INT_PTR>(c.ids.size()), map.GetCount());
        EXPECT_EQ(c.ids, WalkIDs(map));
        std::vector<DWORD> listed(c.ids.size());
        map.ListIDs(listed.data());
        EXPECT_EQ(c.ids, listed);
    }
}

// With these facts, id 5 reads the access rights 1, 102 and 103 the EU high and low, 15008 the
// visible flag false and 15009 the addable flag true.
TEST(QELLeafPropertyMap, ValuesAndTheirTypes)
{
    CQELLeafPropertyMap map;
    CQELLeafPropertyFacts facts = Facts(VT_R8, 1);
    facts.euLow = -5.0;
    facts.euHigh = 50.0;
    facts.accessRights = 1;
    facts.visible = false;
    FillAsAttached(map, facts, CVTQ());

    struct Case
    {
        DWORD id;
        CComVariant expected;
    };
    const Case cases[] = {
        {1, CComVariant(static_cast<short>(VT_R8))},
        {2, CComVariant()},
        {3, CComVariant(static_cast<short>(0))},
        {5, CComVariant(1)},
        {6, CComVariant(0.0f)},
        {7, CComVariant(1)},
        {102, CComVariant(50.0)},
        {103, CComVariant(-5.0)},
        {15000, CComVariant(L"Line 1.Flow")},
        {15001, CComVariant(L"Flow")},
        {15008, CComVariant(false)},
        {15009, CComVariant(true)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        const CComVariant value = Value(map, c.id);
        EXPECT_EQ(c.expected.vt, value.vt);
        EXPECT_TRUE(c.expected == value);
    }
    // Only the type of id 4 is checked here; its value comes from the cache stamp, which the next
    // test compares.
    EXPECT_EQ(VT_DATE, Value(map, 4).vt);
}

// Ids 2, 3 and 4 take the stored value, quality and stamp, the stamp as local variant time. The
// count stays 13, so a store replaces entries rather than adding them.
TEST(QELLeafPropertyMap, ValuePropertiesFollowEveryStore)
{
    CQELLeafPropertyMap map;
    FillAsAttached(map, Facts(VT_I4, 1), CVTQ());
    SYSTEMTIME system = {2024, 3, 0, 15, 10, 20, 30, 456};
    FILETIME stamp;
    ASSERT_TRUE(SystemTimeToFileTime(&system, &stamp));
    // A bad quality is shown as well.
    map.RefreshValues(CVTQ(CComVariant(42), stamp, 0x18));
    EXPECT_TRUE(CComVariant(42) == Value(map, 2));
    EXPECT_TRUE(CComVariant(static_cast<short>(0x18)) == Value(map, 3));
    DATE expected = 0.0;
    ASSERT_TRUE(FileTimeToLocalVariantTime(&stamp, expected));
    const CComVariant date = Value(map, 4);
    EXPECT_EQ(VT_DATE, date.vt);
    EXPECT_DOUBLE_EQ(expected, date.date);
    EXPECT_EQ(13, map.GetCount());
}

// The 102 and 103 entries from the analog Refresh survive the string one; after RemoveAll the walk
// yields nothing.
TEST(QELLeafPropertyMap, RefreshNeverRemovesEULimits)
{
    CQELLeafPropertyMap map;
    map.Refresh(Facts(VT_I4, 1));
    map.Refresh(Facts(VT_BSTR, 0));
    EXPECT_EQ(10, map.GetCount());
    map.RemoveAll();
    EXPECT_EQ(0, map.GetCount());
    POSITION position = nullptr;
    DWORD id = 0;
    EXPECT_FALSE(map.GetFirstID(position, id));
}

// An unknown id makes GetValue return false with OPC_E_INVALID_PID and leaves the variant alone;
// Lookup rejects a null output.
TEST(QELLeafPropertyMap, UnknownIDsAndItemIDs)
{
    CQELLeafPropertyMap map;
    FillAsAttached(map, Facts(VT_I4, 1), CVTQ());
    CComVariant value(7);
    HRESULT result = S_OK;
    EXPECT_FALSE(map.GetValue(100, &value, result));
    EXPECT_EQ(OPC_E_INVALID_PID, result);
    EXPECT_EQ(VT_I4, value.vt); // untouched
    EXPECT_TRUE(map.GetValue(5, &value, result));
    EXPECT_EQ(S_OK, result);
    EXPECT_THROW(map.Lookup(5, nullptr), CInvalidArgException);

    struct Case
    {
        DWORD id;
        HRESULT expected;
    };
    // Some ids that are in the map, such as 1, 2 and 6, give OPC_E_INVALID_PID just like the
    // absent 200 and 8, while 7, 102 and 15000 give E_FAIL.
    const Case cases[] = {{1, OPC_E_INVALID_PID}, {2, OPC_E_INVALID_PID}, {6, OPC_E_INVALID_PID}, {7, E_FAIL},
                          {102, E_FAIL},          {15000, E_FAIL},        {200, OPC_E_INVALID_PID}, {8, OPC_E_INVALID_PID}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.expected, map.GetItemID(c.id));
    }
}

// A second SetValue for the same id replaces the first, so the count stays 1.
TEST(QELLeafPropertyMap, SetValueAddsOrReplaces)
{
    CQELLeafPropertyMap map;
    map.SetValue(101, CComVariant(L"first"));
    map.SetValue(101, CComVariant(L"second"));
    EXPECT_EQ(1, map.GetCount());
    EXPECT_TRUE(CComVariant(L"second") == Value(map, 101));
}

// A null description and name read back as empty strings; a default-constructed property throws.
TEST(QELProperty, KeepsItsRow)
{
    CQELProperty property(8, "Item EU Info", VT_ARRAY | VT_BSTR, "EUInfo");
    EXPECT_EQ(8u, property.GetID());
    EXPECT_STREQ("Item EU Info", property.GetDescription().GetString());
    EXPECT_EQ(VT_ARRAY | VT_BSTR, property.GetDataType());
    EXPECT_STREQ("EUInfo", property.GetName().GetString());
    CQELProperty unnamed(15000, nullptr, VT_BSTR, nullptr);
    EXPECT_STREQ("", unnamed.GetDescription().GetString());
    EXPECT_STREQ("", unnamed.GetName().GetString());
    EXPECT_THROW(CQELProperty(), CInvalidArgException);
}
}
