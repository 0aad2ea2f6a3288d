/*
 * Unit tests for the event collections: the subcondition map keyed by name, the map from a key to
 * a list of returned attribute IDs, and the attribute, category, subcondition and descriptor types
 * whose texts may be resource IDs. Counting subclasses raise a global counter in their
 * destructors. This lets a test see when a map deletes an entry it owns: on Set or Replace of an
 * existing key, and when the map goes out of scope. The returned-attributes map hands out one
 * shared empty list for every missing key, across instances, while Assign gives each map its own
 * deep copies.
 */
#include "opcserver/base/events/OPCEventAttribute.h"
#include "opcserver/base/events/OPCEventCategory.h"
#include "opcserver/base/events/OPCEventDescriptor.h"
#include "opcserver/base/events/OPCEventSubconditionMap.h"
#include "opcserver/base/events/OPCReturnedAttributesMap.h"
#include "idl/OpcAe.h"

#include "platform/InvalidArgException.h"
#include "tests/support/TestStrings.h"

#include <gtest/gtest.h>

namespace
{
// Counts the deletions of its instances.
int deletedSubconditions = 0;
// A subcondition that raises deletedSubconditions when destroyed; the test resets the counter
// before use.
class CCountedSubcondition : public COPCEventSubcondition
{
public:
    using COPCEventSubcondition::COPCEventSubcondition;
    ~CCountedSubcondition() override { ++deletedSubconditions; }
};

// Counts destroyed CCountedList objects; reset by the test before use.
int deletedLists = 0;
class CCountedList : public COPCEAIDList
{
public:
    ~CCountedList() override { ++deletedLists; }
};
}

TEST(OPCEventSubconditionMap, SetReplacesAndDeletes)
{
    deletedSubconditions = 0;
    {
        COPCEventSubconditionMap map;
        map.Add(std::make_unique<CCountedSubcondition>("High", "Flow > 5", 500, "high flow"));
        // Add refuses a name that is already present with CInvalidArgException, whereas Set
        // replaces it.
        EXPECT_THROW(map.Add("High", "again", 1, ""), CInvalidArgException);
        map.Set(std::make_unique<CCountedSubcondition>("High", "Flow > 6", 600, "higher flow"));
        // Set deleted the first "High" at once.
        EXPECT_EQ(1, deletedSubconditions);
        EXPECT_EQ(1, map.GetCount());
        COPCEventSubcondition* found = nullptr;
        ASSERT_TRUE(map.Lookup("High", found));
        EXPECT_EQ(600u, found->GetSeverity());
        // Names are case sensitive, so "high" is not found.
        EXPECT_FALSE(map.Contains("high"));

        map.Set("Low", "Flow < 1", 300, "low flow");
        COPCEventSubconditionMap copy;
        copy.Add("Other", "", 1, "");
        // Assign drops the target's own entries before copying, so "Other" is gone.
        copy.Assign(map);
        EXPECT_EQ(2, copy.GetCount());
        EXPECT_FALSE(copy.Contains("Other"));
        COPCEventSubcondition* copied = nullptr;
        ASSERT_TRUE(copy.Lookup("High", copied));
        // Assign clones each subcondition, so the copy owns a separate object.
        EXPECT_NE(found, copied);
        EXPECT_EQ(copied->GetDefinition(), "Flow > 6");
        copy.Assign(copy);
        EXPECT_EQ(2, copy.GetCount());

        EXPECT_TRUE(map.Remove("Low"));
        EXPECT_FALSE(map.Remove("Low"));
        // A null name throws rather than returning false.
        EXPECT_THROW(map.Contains(nullptr), CInvalidArgException);
    }
    EXPECT_EQ(2, deletedSubconditions); // the second "High" went with its map
}

TEST(OPCReturnedAttributesMap, OneSharedEmptyListAndOwnedLists)
{
    COPCReturnedAttributesMap first;
    COPCReturnedAttributesMap second;
    // Get on a missing key returns the shared empty list, not null.
    const COPCEAIDList* empty = first.Get(1);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(empty, second.Get(2));
    EXPECT_EQ(empty, COPCReturnedAttributesMap::GetEmptyList());
    EXPECT_TRUE(empty->IsEmpty());

    deletedLists = 0;
    {
        COPCReturnedAttributesMap map;
        auto list = std::make_unique<CCountedList>();
        list->AddTail(1);
        list->AddTail(2);
        map.Set(4, std::move(list));
        // Set refuses a key that is already present; Replace deletes the old list and installs the
        // new one.
        EXPECT_THROW(map.Set(4, std::make_unique<COPCEAIDList>()), CInvalidArgException);
        map.Replace(4, std::make_unique<CCountedList>());
        EXPECT_EQ(1, deletedLists);
        EXPECT_TRUE(map.Get(4)->IsEmpty());
        // An empty list stored by Replace is its own object, not the shared empty list.
        EXPECT_NE(empty, map.Get(4));

        auto ordered = std::make_unique<COPCEAIDList>();
        ordered->AddTail(9);
        ordered->AddTail(3);
        map.Replace(5, std::move(ordered));
        first.Assign(map);
        const COPCEAIDList* copied = first.Get(5);
        ASSERT_EQ(2, copied->GetCount());
        // The order of the IDs survives the copy: 9, then 3.
        EXPECT_EQ(9u, copied->GetHead());
        EXPECT_EQ(3u, copied->GetTail());
        EXPECT_NE(map.Get(5), copied);
        first.Assign(first);
        EXPECT_EQ(2, first.GetCount());
    }
    // Both counted lists are gone: the first through Replace, the second together with map.
    EXPECT_EQ(2, deletedLists);
    first.RemoveAll();
    // After RemoveAll, the key falls back to the shared empty list.
    EXPECT_EQ(empty, first.Get(5));

    COPCEAIDList ids;
    ids.AddTail(1);
    // The copy-constructed list is independent: it grows to 1, 2 while ids still holds one element
    // until Assign.
    COPCEAIDList other(ids);
    other.AddTail(2);
    ids.Assign(other);
    EXPECT_EQ(2, ids.GetCount());
    ids.Assign(ids);
    EXPECT_EQ(2, ids.GetCount());
}

TEST(OPCEventTexts, ResourceIdsLoadTheirStrings)
{
    // The description is given as a resource ID and read back as the loaded string.
    const COPCEventAttribute attribute(12, VT_R8, MAKEINTRESOURCEA(IDS_TEST_FIRST));
    EXPECT_EQ(12u, attribute.GetID());
    EXPECT_EQ(VT_R8, attribute.GetDataType());
    EXPECT_EQ(attribute.GetDescription(), "First test text");
    const COPCEventAttribute defaults;
    EXPECT_EQ(0u, defaults.GetID());
    EXPECT_EQ(VT_EMPTY, defaults.GetDataType());

    COPCEventCategory category(3, OPC_CONDITION_EVENT, MAKEINTRESOURCEA(IDS_TEST_SECOND));
    EXPECT_EQ(category.GetDescription(), "Second test text");
    EXPECT_EQ(OPC_CONDITION_EVENT, category.GetEventType());
    category.AddAttributeID(12);
    EXPECT_TRUE(category.HasAttributeID(12));
    EXPECT_FALSE(category.HasAttributeID(13));

    const COPCEventSubcondition subcondition(MAKEINTRESOURCEA(IDS_TEST_FIRST), MAKEINTRESOURCEA(IDS_TEST_SECOND), 7,
                                             MAKEINTRESOURCEA(IDS_TEST_THIRD));
    EXPECT_EQ(subcondition.GetName(), "First test text");
    EXPECT_EQ(subcondition.GetDefinition(), "Second test text");
    EXPECT_EQ(subcondition.GetDescription(), "Third test text");
    COPCEventSubcondition copy;
    copy.Assign(subcondition);
    EXPECT_EQ(copy.GetDescription(), "Third test text");
    EXPECT_EQ(7u, copy.GetSeverity());

    const COPCEventDescriptor descriptor(4, "a", "b", MAKEINTRESOURCEA(IDS_TEST_FOURTH));
    EXPECT_EQ(4u, descriptor.GetValue());
    // GetText takes an index over the texts passed in; the third one holds the loaded resource
    // string, and an index past the last text throws.
    EXPECT_EQ(descriptor.GetText(2), "Fourth test text");
    EXPECT_THROW(descriptor.GetText(3), CInvalidArgException);
}
