/*
 * Tests the CNamed mixin. SetName stores the new name and calls OnNameChanged with the old one
 * only when the name really changes, and a null name reads as empty. Assignment renames through
 * the same hook. SaveToPropertyMap writes the name as a BSTR under Name, while LoadFromPropertyMap
 * and null maps throw. CDescribed is checked the same way under Description.
 */
#include "foundation/mixins/Described.h"
#include "foundation/mixins/Named.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records each hook call's old name and the name in force during the call, showing that the new
// name is stored before the hook runs.
class CRecordingNamed : public CNamed
{
public:
    using CNamed::CNamed;
    std::vector<std::string> oldNames;
    std::vector<std::string> namesSeen; // the name in place while the hook runs

protected:
    void OnNameChanged(const CString& oldName) override
    {
        oldNames.push_back(oldName.GetString());
        namesSeen.push_back(GetName().GetString());
    }
};

struct RenameCase
{
    const char* initial;
    const char* renamed;
    bool hookRuns;
};

TEST(NamedTest, RenameHookRunsOnlyOnRealChanges)
{
    // Null and empty count as the same name, so neither direction runs the hook, and the
    // comparison is case-sensitive.
    const RenameCase cases[] = {
        {"a", "a", false},
        {nullptr, nullptr, false},
        {nullptr, "", false},
        {"", nullptr, false},
        {"a", "A", true}, // case-sensitive
        {"a", nullptr, true},
        {nullptr, "Pump", true},
    };
    for (const RenameCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.initial ? c.initial : "(null)") + " -> " + (c.renamed ? c.renamed : "(null)"));
        CRecordingNamed named(c.initial);
        named.SetName(c.renamed);
        EXPECT_EQ(named.GetName(), c.renamed ? c.renamed : "");
        if (c.hookRuns)
        {
            ASSERT_EQ(named.oldNames.size(), 1u);
            EXPECT_EQ(named.oldNames[0], c.initial ? c.initial : "");
            EXPECT_EQ(named.namesSeen[0], c.renamed ? c.renamed : "");
        }
        else
        {
            EXPECT_TRUE(named.oldNames.empty());
        }
    }
}

TEST(NamedTest, AssignmentRenamesThroughTheHook)
{
    CRecordingNamed target("old");
    const CNamed source("new");
    // The cast selects CNamed's own assignment, which still fires the derived hook with the old
    // name.
    static_cast<CNamed&>(target) = source;
    EXPECT_EQ(target.GetName(), "new");
    EXPECT_EQ(target.oldNames, std::vector<std::string>{"old"});
}

TEST(NamedTest, SaveToPropertyMapWritesTheNameAsBstr)
{
    CNamed pump("Pump");
    CPropertyMap map;
    pump.SaveToPropertyMap(&map);
    ASSERT_EQ(map.GetCount(), 1);
    CComVariant value;
    ASSERT_TRUE(map.Lookup("Name", value));
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_STREQ(value.bstrVal, L"Pump");

    CNamed valve("Valve");
    // Saving into a map that already holds Name replaces that entry instead of adding a second
    // one.
    valve.SaveToPropertyMap(&map);
    EXPECT_EQ(map.GetCount(), 1);
    ASSERT_TRUE(map.Lookup("Name", value));
    EXPECT_STREQ(value.bstrVal, L"Valve");

    // LoadFromPropertyMap throws CInvalidArgException even for a map that holds a Name.
    EXPECT_THROW(pump.LoadFromPropertyMap(&map), CInvalidArgException);
    EXPECT_THROW(pump.LoadFromPropertyMap(nullptr), CInvalidArgException);
    EXPECT_THROW(pump.SaveToPropertyMap(nullptr), CInvalidArgException);
}

TEST(NamedTest, DescribedSavesItsDescription)
{
    CDescribed described("Flow rate");
    CPropertyMap map;
    described.SaveToPropertyMap(&map);
    CComVariant value;
    ASSERT_TRUE(map.Lookup("Description", value));
    EXPECT_STREQ(value.bstrVal, L"Flow rate");
    EXPECT_THROW(described.LoadFromPropertyMap(&map), CInvalidArgException);
    EXPECT_EQ(CDescribed(nullptr).GetDescription(), "");
}
} // namespace
