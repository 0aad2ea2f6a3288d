/*
 * Tests of CQELAddressSpace's item ID grammar and lookups. A name containing the separator is
 * quoted in square brackets, and a backslash escapes brackets and backslashes inside a name.
 * MakeItemID builds an ID from a prefix, separator and name, and SplitItemID takes the first
 * element off an ID. The AddressSpaceLookup fixture builds one small tree per node collection
 * type. It checks item IDs, round trips through LookupLeaf and LookupBranch, and which malformed
 * IDs are syntax errors rather than unknown names. The root is created, attached, detached and
 * deleted in that order.
 */
#include "opcserver/runtime/QELAddressSpace.h"

#include "TestNodes.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/QELRoot.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr LCID TestLcid = LOCALE_SYSTEM_DEFAULT;

// An address space whose root is the component's kind of root.
class CTestAddressSpace : public CQELAddressSpace
{
public:
    CQELBranchBase* NewRoot() override { return new CQELRoot(); }
};

TEST(QELAddressSpace, MakeItemIDEscapesAndQuotes)
{
    struct Case
    {
        const char* prefix;
        const char* separator;
        const char* name;
        const char* expected;
    };
    // Escaping comes before quoting: a.b] becomes a.b\] and, since it contains the separator,
    // [a.b\]]. T[2] has no separator, so only its brackets are escaped. An empty separator turns
    // quoting off, a null prefix counts as empty, and an empty name leaves just the prefix.
    const Case cases[] = {
        {"", ".", "Flow", "Flow"},
        {"Line 1.", ".", "Flow", "Line 1.Flow"},
        {"", ".", "A.B", "[A.B]"},
        {"Line 1.", ".", "T[2]", "Line 1.T\\[2\\]"},
        {"Line 1.", ".", "a.b]", "Line 1.[a.b\\]]"},
        {"Line 1.", ".", "C:\\d", "Line 1.C:\\\\d"},
        {"", "", "A.B", "A.B"}, // no separator: nothing to quote
        {nullptr, ".", "x", "x"},
        {"p.", ".", "", "p."},
    };
    CQELAddressSpace space;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // out starts non-empty, so the test shows MakeItemID replaces its contents and returns the
        // same string it wrote.
        CString out("old");
        EXPECT_STREQ(c.expected, space.MakeItemID(out, c.prefix, c.separator, c.name).GetString());
        EXPECT_STREQ(c.expected, out.GetString());
    }
    CString out;
    // A null separator throws, whereas an empty one only turns quoting off.
    EXPECT_THROW(space.MakeItemID(out, "", nullptr, "x"), CInvalidArgException);
}

TEST(QELAddressSpace, SplitItemIDTakesOneElement)
{
    struct Case
    {
        const char* id;
        HRESULT result;
        const char* first;
        const char* rest;
    };
    const Case cases[] = {
        {"[A.B].x", S_OK, "A.B", "x"},
        {"x", S_FALSE, "x", ""},
        {"a.b.c", S_OK, "a", "b.c"},
        {"a\\.b", S_FALSE, "a.b", ""},
        {"[a\\]b]", S_FALSE, "a]b", ""},
        {"a]b", S_FALSE, "a]b", ""},
        {"a[b", S_FALSE, "a[b", ""},
        {"a\\\\.b", S_OK, "a\\", "b"},
        {"C:\\\\d", S_FALSE, "C:\\d", ""},
        {"T\\[2\\]", S_FALSE, "T[2]", ""},
        {"a\\", S_FALSE, "a", ""},
        {"a.", S_OK, "a", ""},
        {".a", S_OK, "", "a"},
        {"", S_FALSE, "", ""},
        {"[A.B", OPC_E_INVALIDITEMID, nullptr, nullptr},
        {"[A]x", OPC_E_INVALIDITEMID, nullptr, nullptr},
        {"\\", OPC_E_INVALIDITEMID, nullptr, nullptr},
        {"[\\", OPC_E_INVALIDITEMID, nullptr, nullptr},
        {"[a\\", OPC_E_INVALIDITEMID, nullptr, nullptr},
    };
    CQELAddressSpace space;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        CString first("unset");
        CString rest("unset");
        EXPECT_EQ(c.result, space.SplitItemID(c.id, ".", first, rest));
        // For invalid IDs, first and rest are not checked.
        if (c.first != nullptr)
        {
            EXPECT_STREQ(c.first, first.GetString());
            EXPECT_STREQ(c.rest, rest.GetString());
        }
    }
}

TEST(QELAddressSpace, FiltersDifferInCase)
{
    CQELAddressSpace space;
    // MatchFilter ignores case and MatchElementNameFilter does not; both accept * and ?.
    EXPECT_TRUE(space.MatchFilter("FLOW", "flo*"));
    EXPECT_FALSE(space.MatchElementNameFilter("FLOW", "flo*"));
    EXPECT_TRUE(space.MatchElementNameFilter("FLOW", "FL?W"));
    EXPECT_FALSE(space.MatchFilter("FLOW", "x*"));
}

TEST(QELAddressSpace, RootManagementChecksItsState)
{
    CQELAddressSpace space;
    EXPECT_EQ(nullptr, space.GetRoot());
    // Attach, clear and delete all need an existing root, and CreateRoot needs none, so each wrong
    // order throws CInvalidArgException.
    EXPECT_THROW(space.AttachRoot(), CInvalidArgException);
    EXPECT_THROW(space.ClearRoot(), CInvalidArgException);
    EXPECT_THROW(space.DeleteRoot(), CInvalidArgException);
    space.CreateRoot();
    ASSERT_NE(nullptr, space.GetRoot());
    EXPECT_THROW(space.CreateRoot(), CInvalidArgException);
    space.AttachRoot();
    EXPECT_EQ(&space, space.GetRoot()->GetAddressSpace());
    // The root's item ID and browse name are both empty.
    EXPECT_STREQ("", space.GetRoot()->GetItemID(TestLcid).GetString());
    EXPECT_STREQ("", space.GetRoot()->GetBrowseName(TestLcid).GetString());
    space.DetachRoot();
    // Detaching keeps the root but unlinks it from the address space; only DeleteRoot removes it.
    EXPECT_EQ(nullptr, space.GetRoot()->GetAddressSpace());
    space.DeleteRoot();
    EXPECT_EQ(nullptr, space.GetRoot());
}

// Line 1 {Flow, T[2], a.b], C:\d, Sub {Deep}}, A.B {x}, x.y {}, plain
class AddressSpaceLookup : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The guard selects the parameter's node collection type while the tree is built, so every
        // test runs once per type.
        CNodeCollectionTypeGuard type(GetParam());
        m_space.CreateRoot();
        CQELBranchBase* root = m_space.GetRoot();
        // Keep records nodes in creation order, which is the order ItemIDsOfTheFixture expects.
        auto* line = Keep(new CTestBranch("Line 1"));
        root->AddBranch(line);
        for (const char* name : {"Flow", "T[2]", "a.b]", "C:\\d"})
            line->AddLeaf(Keep(new CTestLeaf(name)));
        auto* sub = Keep(new CTestBranch("Sub"));
        line->AddBranch(sub);
        sub->AddLeaf(Keep(new CTestLeaf("Deep")));
        auto* dotted = Keep(new CTestBranch("A.B"));
        root->AddBranch(dotted);
        dotted->AddLeaf(Keep(new CTestLeaf("x")));
        root->AddBranch(Keep(new CTestBranch("x.y")));
        root->AddLeaf(Keep(new CTestLeaf("plain")));
        // The tree is attached after it is complete; LeavesSeeTheirItemIDWhenAttached relies on
        // leaves seeing their full ID at that point.
        m_space.AttachRoot();
        m_space.SetComponent(FakeComponent());
    }
    void TearDown() override
    {
        // Teardown reverses SetUp: the component is dropped first, then the root is detached and
        // deleted.
        m_space.SetComponent(nullptr);
        m_space.DetachRoot();
        m_space.DeleteRoot();
    }

    template <class T>
    T* Keep(T* node)
    {
        m_nodes.push_back(node);
        return node;
    }

    CTestAddressSpace m_space;
    std::vector<CQELNodeBase*> m_nodes;
};

TEST_P(AddressSpaceLookup, ItemIDsOfTheFixture)
{
    const char* expected[] = {"Line 1", "Line 1.Flow", "Line 1.T\\[2\\]", "Line 1.[a.b\\]]", "Line 1.C:\\\\d",
                              "Line 1.Sub", "Line 1.Sub.Deep", "[A.B]", "[A.B].x", "[x.y]", "plain"};
    ASSERT_EQ(std::size(expected), m_nodes.size());
    for (size_t i = 0; i < m_nodes.size(); ++i)
        EXPECT_STREQ(expected[i], m_nodes[i]->GetItemID(TestLcid).GetString());
}

TEST_P(AddressSpaceLookup, EveryNodeRoundTrips)
{
    for (CQELNodeBase* node : m_nodes)
    {
        const CString id = node->GetItemID(TestLcid);
        SCOPED_TRACE(id.GetString());
        // A leaf's ID must fail as a branch with OPC_E_UNKNOWNITEMID, while a branch's ID must
        // merely fail as a leaf.
        if (node->IsLeaf())
        {
            CQELLeafBase* leaf = nullptr;
            ASSERT_EQ(S_OK, m_space.LookupLeaf(id, TestLcid, leaf));
            EXPECT_EQ(node, leaf);
            CQELBranchBase* branch = nullptr;
            EXPECT_EQ(OPC_E_UNKNOWNITEMID, m_space.LookupBranch(id, TestLcid, branch));
        }
        else
        {
            CQELBranchBase* branch = nullptr;
            ASSERT_EQ(S_OK, m_space.LookupBranch(id, TestLcid, branch));
            EXPECT_EQ(node, branch);
            CQELLeafBase* leaf = nullptr;
            EXPECT_NE(S_OK, m_space.LookupLeaf(id, TestLcid, leaf));
        }
    }
}

TEST_P(AddressSpaceLookup, FailuresTellSyntaxFromUnknownNames)
{
    struct Case
    {
        const char* id;
        HRESULT leafResult;
        HRESULT branchResult;
    };
    // Syntax errors are the cases SplitItemID rejects, plus an empty ID. A trailing separator
    // still names the branch but is invalid for a leaf. Unquoted A.B.x is read as branch A, which
    // doesn't exist. Reading also accepts literal inner brackets and a backslash before an
    // ordinary letter, so pl\ain finds plain.
    const Case cases[] = {
        {"", OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID},
        {"Line 1.", OPC_E_INVALIDITEMID, S_OK}, // a leaf ID may not end at a branch
        {"Line 1", OPC_E_UNKNOWNITEMID, S_OK},
        {"line 1.Flow", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID}, // case counts
        {"Line 1.flow", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID},
        {"Line 1.Nothing", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID},
        {".plain", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID},
        {"Line 1..Flow", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID},
        {"A.B.x", OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID}, // unquoted: branch A
        {"[A.B.x", OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID},
        {"[A.B]x", OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID},
        {"Line 1.\\", OPC_E_INVALIDITEMID, OPC_E_INVALIDITEMID},
        {"Line 1.T[2]", S_OK, OPC_E_UNKNOWNITEMID},               // inner brackets are literal
        {"Line 1.T\\[2]", S_OK, OPC_E_UNKNOWNITEMID},              // escapes are optional when reading
        {"pl\\ain", S_OK, OPC_E_UNKNOWNITEMID},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        CQELLeafBase* leaf = nullptr;
        EXPECT_EQ(c.leafResult, m_space.LookupLeaf(c.id, TestLcid, leaf));
        CQELBranchBase* branch = nullptr;
        EXPECT_EQ(c.branchResult, m_space.LookupBranch(c.id, TestLcid, branch));
    }
}

TEST_P(AddressSpaceLookup, LeavesSeeTheirItemIDWhenAttached)
{
    for (CQELNodeBase* node : m_nodes)
    {
        if (node->IsLeaf())
        {
            // The ID the leaf captured when it was attached must equal its current ID.
            EXPECT_EQ(std::string(node->GetItemID(TestLcid)), static_cast<CTestLeaf*>(node)->m_itemIDAtAttach);
        }
    }
}

// Runs every AddressSpaceLookup test once for each value in AllNodeCollectionTypes.
INSTANTIATE_TEST_SUITE_P(EveryCollectionKind, AddressSpaceLookup, testing::ValuesIn(AllNodeCollectionTypes));

TEST(QELAddressSpace, NodeOutsideAnAddressSpaceHasNoItemID)
{
    CTestBranch branch("B");
    auto* leaf = new CTestLeaf("L");
    branch.AddLeaf(leaf);
    // Without an address space, neither a branch nor a leaf can form an item ID; both throw.
    EXPECT_THROW(branch.GetItemID(TestLcid), CInvalidArgException);
    EXPECT_THROW(leaf->GetItemID(TestLcid), CInvalidArgException);
}

TEST(QELAddressSpace, EmptyNameBelowTheRootHasNoItemID)
{
    CTestAddressSpace space;
    space.CreateRoot();
    auto* unnamed = new CTestLeaf("");
    space.GetRoot()->AddLeaf(unnamed);
    space.AttachRoot();
    // Unlike the root, whose ID is empty, an unnamed node below it throws.
    EXPECT_THROW(unnamed->GetItemID(TestLcid), CInvalidArgException);
    // Detach before delete, the same order the fixture's teardown uses.
    space.DetachRoot();
    space.DeleteRoot();
}
}
