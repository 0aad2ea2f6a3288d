/*
 * Tests the OPC parameter value classes. Group and item assignment must call exactly one change
 * hook per differing field, in a fixed order. Group parameters also load and save through a
 * registry key, and the browse path text is cached until the path changes. Server status copies
 * its vendor string deeply. Two recording subclasses append each hook call as text, so a test
 * compares the whole call sequence with one expectation.
 */
#include "opcserver/base/OPCBrowsePathParameters.h"
#include "opcserver/base/OPCGroupParameters.h"
#include "opcserver/base/OPCItemParameters.h"
#include "opcserver/base/OPCItemParametersExt.h"
#include "opcserver/base/OPCNodeParametersExt.h"
#include "opcserver/base/OPCServerStatus.h"

#include "foundation/settings/Registry.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Records every hook call as "<hook>:<previous value>".
class CRecordingGroupParameters : public COPCGroupParameters
{
public:
    using COPCGroupParameters::operator=;
    // Filled only by the overridden hooks; tests clear it after setup so only the assignment under
    // test is checked.
    std::vector<std::string> calls;

protected:
    void OnLCIDChanged(DWORD previous) override { calls.push_back("lcid:" + std::to_string(previous)); }
    void OnRequestedUpdateRateChanged(DWORD previous) override
    {
        calls.push_back("rate:" + std::to_string(previous));
    }
    void OnPercentDeadbandChanged(float previous) override
    {
        // NaN gets a fixed text so the expected string does not depend on how std::to_string
        // prints a NaN.
        calls.push_back(std::isnan(previous) ? "deadband:nan" : "deadband:" + std::to_string(previous));
    }
};

// Derives from the extended class so the browse path hooks (rooted and path) are recorded as well
// as the item ones.
class CRecordingItemParameters : public COPCItemParametersExt
{
public:
    using COPCItemParametersExt::operator=;
    std::vector<std::string> calls;

protected:
    void OnItemIDChanged(const CString& previous) override { calls.push_back(std::string("id:") + previous.GetString()); }
    void OnAccessPathChanged(const CString& previous) override
    {
        calls.push_back(std::string("path:") + previous.GetString());
    }
    void OnRequestedDataTypeChanged(VARTYPE previous) override { calls.push_back("type:" + std::to_string(previous)); }
    void OnRootedChanged(bool previous) override { calls.push_back(std::string("rooted:") + (previous ? "1" : "0")); }
    void OnPathChanged(const CStringListPlus& previous) override
    {
        // Records the element count of the previous path. The base hook is still called, so the
        // base class's own handling of a path change is kept.
        calls.push_back("browse:" + std::to_string(previous.GetCount()));
        COPCItemParametersExt::OnPathChanged(previous);
    }
};

// Built on the plain base class, so the setters here record nothing.
COPCGroupParameters Group(DWORD lcid, DWORD rate, float deadband)
{
    COPCGroupParameters group;
    group.SetLCID(lcid);
    group.SetRequestedUpdateRate(rate);
    group.SetPercentDeadband(deadband);
    return group;
}

using Calls = std::vector<std::string>;
} // namespace

TEST(OPCGroupParameters, AssignmentRunsOneHookPerChangedField)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected order is deadband, lcid, rate. In the "both NaN" case the deadband hook runs
    // because NaN never equals NaN, which the final != check also shows.
    const struct
    {
        const char* name;
        COPCGroupParameters start, assigned;
        Calls calls;
    } cases[] = {
        {"nothing differs", Group(1, 2, 3.0f), Group(1, 2, 3.0f), {}},
        {"only the deadband", Group(1, 2, 3.0f), Group(1, 2, 4.5f), {"deadband:3.000000"}},
        {"all, deadband first", Group(1, 2, 3.0f), Group(7, 8, 9.0f), {"deadband:3.000000", "lcid:1", "rate:2"}},
        {"both NaN", Group(0, 0, nan), Group(0, 0, nan), {"deadband:nan"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRecordingGroupParameters group;
        // Any hooks fired while loading the start values are dropped by the clear that follows.
        group.COPCGroupParameters::operator=(c.start);
        group.calls.clear();
        group = c.assigned;
        EXPECT_EQ(group.calls, c.calls);
        EXPECT_EQ(group.GetLCID(), c.assigned.GetLCID());
    }
    EXPECT_TRUE(Group(1, 2, 3.0f) == Group(1, 2, 3.0f));
    EXPECT_TRUE(Group(1, 2, 3.0f) != Group(1, 3, 3.0f));
    // Two groups with NaN deadbands compare unequal, even with every field alike.
    EXPECT_TRUE(Group(1, 2, nan) != Group(1, 2, nan));
}

TEST(OPCGroupParameters, LoadSaveAndReset)
{
    // A private HKCU key; the three values are deleted first so a previous run cannot leak into
    // the checks.
    const char* key = "Software\\MBusTests\\OPCGroupParameters";
    CRegistry store(HKEY_CURRENT_USER, key);
    store.DeleteValue(GroupPercentDeadbandValueName);
    store.DeleteValue(GroupLcidValueName);
    store.DeleteValue(GroupRequestedUpdateRateValueName);

    CRecordingGroupParameters group;
    group.SetPercentDeadband(2.0f);
    group.calls.clear();
    group.Load(&store); // nothing stored: everything kept
    EXPECT_EQ(group.GetPercentDeadband(), 2.0f);
    // An empty stored string also leaves the deadband unchanged rather than parsing to 0.
    store.WriteString(GroupPercentDeadbandValueName, "");
    group.Load(&store);
    EXPECT_EQ(group.GetPercentDeadband(), 2.0f);
    store.WriteString(GroupPercentDeadbandValueName, "12.5");
    store.WriteDWORD(GroupLcidValueName, 0x409);
    group.Load(&store);
    EXPECT_EQ(group.GetPercentDeadband(), 12.5f);
    EXPECT_EQ(group.GetLCID(), 0x409u);
    // Load changed both the deadband and the LCID, yet no hook ran.
    EXPECT_TRUE(group.calls.empty());

    // Whole numbers are saved with a trailing dot. 0.1f is not exact as a float, so its stored
    // text shows the widened value, 0.10000000149.
    const struct
    {
        float deadband;
        const char* text;
    } texts[] = {{10.0f, "10."}, {0.5f, "0.5"}, {12.5f, "12.5"}, {0.0f, "0."}, {-3.0f, "-3."}, {0.1f, "0.10000000149"}};
    for (const auto& t : texts)
    {
        SCOPED_TRACE(t.text);
        group.SetPercentDeadband(t.deadband);
        group.Save(&store);
        CString saved;
        EXPECT_TRUE(store.ReadString(GroupPercentDeadbandValueName, saved));
        EXPECT_EQ(saved, t.text);
    }
    // Save wrote the LCID as a DWORD alongside the deadband text.
    DWORD lcid = 0;
    EXPECT_TRUE(store.ReadDWORD(GroupLcidValueName, lcid));
    EXPECT_EQ(lcid, 0x409u);

    group.calls.clear();
    // Reset returns every field to the defaults without calling any hook.
    group.Reset();
    EXPECT_TRUE(group.calls.empty());
    EXPECT_TRUE(group == COPCGroupParameters());
    // A null store is refused by throwing, for both directions.
    EXPECT_THROW(group.Load(nullptr), CInvalidArgException);
    EXPECT_THROW(group.Save(nullptr), CInvalidArgException);
    // Removes the test key so the registry is left as found.
    CRegistry(HKEY_CURRENT_USER, "Software\\MBusTests").DeleteSubKey("OPCGroupParameters");
}

TEST(OPCItemParameters, AssignmentHooksInFieldOrder)
{
    // The start value is always ("Dev.Tag", "Path", VT_R8). Item ID and access path compare with
    // letter case, so "dev.tag" counts as a change. Hooks run in field order id, path, type, and
    // "type:5" is the previous VT_R8 as a number.
    const struct
    {
        const char* name;
        COPCItemParametersExt assigned;
        Calls calls;
    } cases[] = {
        {"equal", COPCItemParametersExt("Dev.Tag", "Path", VT_R8), {}},
        {"item ID letter case", COPCItemParametersExt("dev.tag", "Path", VT_R8), {"id:Dev.Tag"}},
        {"access path", COPCItemParametersExt("Dev.Tag", "path", VT_R8), {"path:Path"}},
        {"type", COPCItemParametersExt("Dev.Tag", "Path", VT_I4), {"type:5"}},
        {"all", COPCItemParametersExt("X", nullptr, VT_EMPTY), {"id:Dev.Tag", "path:Path", "type:5"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRecordingItemParameters item;
        // Sets the start value through the base class's assignment; the clear below drops any
        // hooks this fires.
        item.COPCItemParameters::operator=(COPCItemParameters("Dev.Tag", "Path", VT_R8));
        item.calls.clear();
        item = c.assigned;
        EXPECT_EQ(item.calls, c.calls);
        EXPECT_EQ(item.GetItemID(), c.assigned.GetItemID());
        EXPECT_EQ(item.GetRequestedDataType(), c.assigned.GetRequestedDataType());
    }
    const COPCItemParameters defaults;
    EXPECT_EQ(defaults.GetItemID(), "");
    EXPECT_EQ(defaults.GetRequestedDataType(), VT_EMPTY);
    // The node parameter class takes its item ID from its constructor.
    EXPECT_EQ(COPCNodeParametersExt("A.B").GetItemID(), "A.B");
}

TEST(OPCBrowsePathParameters, PathTextIsCachedUntilThePathChanges)
{
    CRecordingItemParameters browse;
    // A default browse position is rooted, excludes the leaf and prints as "/".
    EXPECT_TRUE(browse.IsRooted());
    EXPECT_FALSE(browse.IsLeafIncluded());
    EXPECT_EQ(browse.GetBrowsePath(), "/");

    COPCItemParametersExt other;
    CStringList path;
    path.AddTail("Area.1");
    path.AddTail("Dev");
    other.SetPath(path);
    other.SetRooted(false);
    browse = other;
    // The rooted hook runs before the path hook. "browse:0" is the element count of the previous,
    // empty path.
    EXPECT_EQ(browse.calls, (Calls{"rooted:1", "browse:0"}));
    // A dot inside an element is written as "&." so it cannot be read as a separator.
    EXPECT_EQ(browse.GetBrowsePath(), "/Area&.1/Dev");

    browse.calls.clear();
    browse = other; // equal path: no hook, cached text
    EXPECT_TRUE(browse.calls.empty());
    EXPECT_EQ(browse.GetBrowsePath(), "/Area&.1/Dev");

    path.AddTail("Tag");
    other.SetPath(path);
    browse = other;
    // Only the path changed; the hook reports the previous two elements, and the text is rebuilt
    // with "Tag".
    EXPECT_EQ(browse.calls, (Calls{"browse:2"}));
    EXPECT_EQ(browse.GetBrowsePath(), "/Area&.1/Dev/Tag");
}

TEST(OPCServerStatus, DeepCopiesAndCompares)
{
    const COPCServerStatus empty;
    // A default status has bandwidth 0xFFFFFFFF and no vendor string.
    EXPECT_EQ(empty.GetStatus().dwBandWidth, 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetStatus().szVendorInfo, nullptr);

    OPCSERVERSTATUS raw = empty.GetStatus();
    wchar_t vendor[] = L"Vendor";
    raw.szVendorInfo = vendor;
    raw.dwGroupCount = 2;
    COPCServerStatus status(raw);
    // The status holds its own copy of the vendor text, not the caller's buffer.
    EXPECT_NE(status.GetStatus().szVendorInfo, vendor);
    EXPECT_STREQ(status.GetStatus().szVendorInfo, L"Vendor");
    const COPCServerStatus copy(status);
    EXPECT_TRUE(copy == status);
    EXPECT_TRUE(copy != empty);
    COPCServerStatus assigned;
    assigned = copy;
    EXPECT_TRUE(assigned == status);
    raw.szVendorInfo = nullptr;
    // Assigning a null vendor string clears the copy, which makes the status differ from the
    // original.
    EXPECT_EQ(assigned.Assign(raw), S_OK);
    EXPECT_EQ(assigned.GetStatus().szVendorInfo, nullptr);
    EXPECT_TRUE(assigned != status);
}
