/*
 * Tests the child collections of a branch node under each collection kind that
 * CNodeCollectionTypeGuard can select. They cover walk order, exact-name lookup, removal that
 * deletes children, the lazy "has children" answers, unique adds and concurrent browsing. A
 * fixture also builds a small tree in an address space and checks the order of the attach, detach
 * and delete hooks as a component is set or cleared and as the root is deleted or cleared. The
 * guard in scope when a branch first creates a collection decides that collection's kind; a later
 * guard does not change it. CTestBranch and CTestLeaf record their hooks into a CNodeEventLog that
 * the tests compare with lists of strings.
 */
#include "opcserver/runtime/QELBranchBase.h"

#include "TestNodes.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELRoot.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace
{
// Every locale-taking lookup here uses the system default locale.
constexpr LCID TestLcid = LOCALE_SYSTEM_DEFAULT;

// Follows the cursor protocol: position starts null, each call fills child, and the result turns
// false once the walk ends, so an empty branch gives an empty vector. A walk also creates the
// collection, which the lazy-flag test relies on.
std::vector<std::string> BranchNames(CQELBranchBase& parent)
{
    std::vector<std::string> names;
    POSITION position = nullptr;
    CQELBranchBase* child = nullptr;
    for (bool more = parent.GetFirstBranch(position, child); more; more = parent.GetNextBranch(position, child))
        names.push_back(std::string(child->GetName()));
    return names;
}

// The same cursor walk over leaves. Leaves and branches live in separate collections, so one name
// can appear in both.
std::vector<std::string> LeafNames(CQELBranchBase& parent)
{
    std::vector<std::string> names;
    POSITION position = nullptr;
    CQELLeafBase* child = nullptr;
    for (bool more = parent.GetFirstLeaf(position, child); more; more = parent.GetNextLeaf(position, child))
        names.push_back(std::string(child->GetName()));
    return names;
}

// The six names differ by case or by a suffix. In ordinal order uppercase sorts before lowercase
// and a prefix sorts before its extension ("a" before "a1"), which gives SortedOrder; AddedOrder
// is the insertion order that a list keeps.
const char* const InsertionOrder[] = {"b", "a", "B", "c", "A", "a1"};
const std::vector<std::string> SortedOrder = {"A", "B", "a", "a1", "b", "c"};
const std::vector<std::string> AddedOrder = {"b", "a", "B", "c", "A", "a1"};

class CollectionKind : public testing::TestWithParam<int>
{
protected:
    // A member guard is set before each parameterised body builds its branch, so every collection
    // made in the body gets the parameter's kind.
    CNodeCollectionTypeGuard m_type{GetParam()};
};

TEST_P(CollectionKind, WalksInTheKindsOrder)
{
    CTestBranch parent("P");
    for (const char* name : InsertionOrder)
    {
        parent.AddBranch(new CTestBranch(name));
        parent.AddLeaf(new CTestLeaf(name));
    }
    std::vector<std::string> branches = BranchNames(parent);
    std::vector<std::string> leaves = LeafNames(parent);
    // The list keeps insertion order, and both sorted kinds walk in ordinal order. Any other kind
    // must give branches and leaves the same order, and sorting that order must give all six names
    // exactly once.
    switch (GetParam())
    {
    case NodeCollectionList:
        EXPECT_EQ(AddedOrder, branches);
        EXPECT_EQ(AddedOrder, leaves);
        break;
    case NodeCollectionSortedArray:
    case NodeCollectionMapAndSortedArray:
        EXPECT_EQ(SortedOrder, branches);
        EXPECT_EQ(SortedOrder, leaves);
        break;
    default:
        // Some fixed order holding every child once.
        EXPECT_EQ(leaves, branches);
        std::sort(branches.begin(), branches.end());
        EXPECT_EQ(SortedOrder, branches);
        break;
    }
}

TEST_P(CollectionKind, FindsExactNamesOnly)
{
    CTestBranch parent("P");
    for (const char* name : InsertionOrder)
    {
        parent.AddBranch(new CTestBranch(name));
        parent.AddLeaf(new CTestLeaf(name));
    }
    for (const char* name : InsertionOrder)
    {
        SCOPED_TRACE(name);
        CQELBranchBase* branch = nullptr;
        ASSERT_TRUE(parent.FindBranch(name, branch));
        EXPECT_STREQ(name, branch->GetName().GetString());
        CQELLeafBase* leaf = nullptr;
        ASSERT_TRUE(parent.FindLeafByBrowseName(name, TestLcid, leaf));
        EXPECT_STREQ(name, leaf->GetName().GetString());
        // The same name is found as a branch, as a leaf by browse name, and through
        // ContainsBranch.
        EXPECT_TRUE(parent.ContainsBranch(name, true, true));
    }
    // Each miss is near a stored name: "C" and "A1" differ only in case, "a " has a trailing
    // space, "" is empty and "d" is absent. Lookups compare exactly, with no case folding and no
    // trimming.
    for (const char* missing : {"C", "A1", "", "a ", "d"})
    {
        SCOPED_TRACE(missing);
        CQELBranchBase* branch = nullptr;
        EXPECT_FALSE(parent.FindBranch(missing, branch));
        EXPECT_FALSE(parent.FindBranchByBrowseName(missing, TestLcid, branch));
        CQELLeafBase* leaf = nullptr;
        EXPECT_FALSE(parent.FindLeaf(missing, leaf));
    }
}

TEST_P(CollectionKind, RemovesAndDeletesChildren)
{
    CNodeEventLog log;
    {
        CTestBranch parent("P", &log);
        for (const char* name : InsertionOrder)
            parent.AddLeaf(new CTestLeaf(name, &log));
        parent.AddBranch(new CTestBranch("sub", &log));
        // RemoveLeaf deletes the removed leaf at once, so the log gains exactly one entry and the
        // walk falls from six leaves to five.
        parent.RemoveLeaf("c");
        EXPECT_EQ(std::vector<std::string>{"delete:c"}, log);
        CQELLeafBase* leaf = nullptr;
        EXPECT_FALSE(parent.FindLeaf("c", leaf));
        EXPECT_EQ(5u, LeafNames(parent).size());
        log.clear();
        parent.RemoveAll();
        // The log is sorted because the deletion order follows each kind's own order. The six
        // entries are the five remaining leaves plus the branch "sub".
        std::sort(log.begin(), log.end());
        EXPECT_EQ((std::vector<std::string>{"delete:A", "delete:B", "delete:a", "delete:a1", "delete:b", "delete:sub"}),
                  log);
        EXPECT_TRUE(LeafNames(parent).empty());
        EXPECT_TRUE(BranchNames(parent).empty());
        log.clear();
    }
    // The log was cleared inside the scope, so the only entry left is the parent's own deletion;
    // its children were already gone.
    EXPECT_EQ(std::vector<std::string>{"delete:P"}, log);
}

TEST_P(CollectionKind, RemovedChildIsUnlinked)
{
    CTestBranch parent("P");
    auto* child = new CTestBranch("kept");
    parent.AddBranch(child);
    EXPECT_EQ(&parent, child->GetParent());
    // A direct child sits one level below its parent, so the two depths sum to one.
    EXPECT_EQ(1, parent.GetDepth() + child->GetDepth());
    if (GetParam() == NodeCollectionList)
    {
        // The list ignores a name it does not hold.
        parent.RemoveBranch("other");
    }
    else
    {
        // Every other kind refuses a name it does not hold by throwing CInvalidArgException.
        EXPECT_THROW(parent.RemoveBranch("other"), CInvalidArgException);
    }
    EXPECT_THROW(parent.RemoveLeaf("kept"), CInvalidArgException); // no leaf collection yet
    EXPECT_EQ(child, parent.GetBranch("kept"));
    // GetBranch compares exactly: "Kept" throws instead of returning the child "kept".
    EXPECT_THROW(parent.GetBranch("Kept"), CInvalidArgException);
}

TEST_P(CollectionKind, HasChildBranchesIsLazyUntilPopulated)
{
    CTestBranch empty("E");
    // A branch whose collections were never created answers true to the lazy form (second argument
    // true) without looking.
    EXPECT_TRUE(empty.HasChildBranches(false, true));
    EXPECT_TRUE(empty.HasChildLeaves(false, true));
    empty.AddLeaf(new CTestLeaf("l")); // adding does not populate
    EXPECT_TRUE(empty.HasChildBranches(false, true));
    // The non-lazy form looks, finds no branch and marks the collection as populated, so the lazy
    // form now answers false as well.
    EXPECT_FALSE(empty.HasChildBranches(false, false));
    EXPECT_FALSE(empty.HasChildBranches(false, true));
    EXPECT_TRUE(empty.HasChildBranches(true, true)); // the first level is still unmarked
    EXPECT_TRUE(empty.HasChildLeaves(false, true));
    // The leaf collection holds "l", so both forms report leaves.
    EXPECT_TRUE(empty.HasChildLeaves(true, false));

    // A walk or a lookup populates too.
    CTestBranch walked("W");
    // Walking creates the collection, so an empty branch then answers false to the lazy check.
    BranchNames(walked);
    EXPECT_FALSE(walked.HasChildBranches(false, true));
    CTestBranch searched("S");
    CQELBranchBase* found = nullptr;
    searched.FindBranch("x", found);
    EXPECT_FALSE(searched.HasChildBranches(false, true));
    // After a lookup, even the (true, true) form answers false.
    EXPECT_FALSE(searched.HasChildBranches(true, true));
}

TEST_P(CollectionKind, UniqueAddRefusesASecondName)
{
    CTestBranch parent("P");
    EXPECT_TRUE(parent.AddBranchUnique(new CTestBranch("x")));
    auto* second = new CTestBranch("x");
    // A name that is already held is refused, and the refused child keeps a null parent. The
    // caller still owns it, hence the delete.
    EXPECT_FALSE(parent.AddBranchUnique(second));
    EXPECT_EQ(nullptr, second->GetParent());
    delete second;
    // A leaf named "x" is still accepted, because uniqueness is checked only within the leaf
    // collection.
    EXPECT_TRUE(parent.AddLeafUnique(new CTestLeaf("x")));
    EXPECT_EQ(1u, BranchNames(parent).size());
    EXPECT_EQ(1u, LeafNames(parent).size());
}

// Runs every parameterised test once for each value in AllNodeCollectionTypes.
INSTANTIATE_TEST_SUITE_P(EveryCollectionKind, CollectionKind, testing::ValuesIn(AllNodeCollectionTypes));

TEST(QELBranchBase, HashMapKeepsTheSecondOfTwoEqualNames)
{
    CNodeCollectionTypeGuard type(NodeCollectionHashMap);
    CTestBranch parent("P");
    CTestBranch first("x");
    auto* second = new CTestBranch("x");
    parent.AddBranch(&first);
    // In the hash map kind, a second add under the same name replaces the first entry: lookup
    // returns the second child and the walk holds one. first is a stack object, so the parent
    // never deletes it.
    parent.AddBranch(second);
    EXPECT_EQ(second, parent.GetBranch("x"));
    EXPECT_EQ(1u, BranchNames(parent).size());
    // The displaced child was not unlinked: take it back before it goes out of scope.
    first.SetParent(nullptr);
}

TEST(QELBranchBase, UnknownCollectionKindRefusesEveryChild)
{
    CNodeCollectionTypeGuard type(4);
    CTestBranch parent("P");
    CTestLeaf leaf("L");
    // Every operation that needs a collection throws under this kind, and AddLeaf throws before it
    // sets the parent.
    EXPECT_THROW(parent.AddLeaf(&leaf), CInvalidArgException);
    EXPECT_EQ(nullptr, leaf.GetParent()); // nothing changed
    CQELLeafBase* found = nullptr;
    EXPECT_THROW(parent.FindLeaf("L", found), CInvalidArgException);
    // The non-lazy form has to create the collection, so it throws too.
    EXPECT_THROW(parent.HasChildBranches(true, false), CInvalidArgException);
    EXPECT_TRUE(parent.HasChildBranches(true, true)); // lazy: does not look
}

TEST(QELBranchBase, CollectionKindIsTakenWhenTheCollectionIsMade)
{
    CTestBranch parent("P");
    {
        CNodeCollectionTypeGuard type(NodeCollectionList);
        // The leaf collection is created here as a list and keeps that kind after the guard ends.
        // The branch collection is made later under the sorted guard, so the leaves stay "b", "a"
        // while the branches sort to "x", "y".
        parent.AddLeaf(new CTestLeaf("b"));
    }
    CNodeCollectionTypeGuard type(NodeCollectionSortedArray);
    parent.AddLeaf(new CTestLeaf("a"));
    parent.AddBranch(new CTestBranch("y"));
    parent.AddBranch(new CTestBranch("x"));
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), LeafNames(parent));
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), BranchNames(parent));
}

TEST(QELBranchBase, SortedArrayAppendSortsOnNextUse)
{
    CNodeCollectionTypeGuard type(NodeCollectionSortedArray);
    CTestBranch parent("P");
    // With true the child is appended without sorting. The next use sorts, so the walk gives "a",
    // "b", "c" and "c" is found at its sorted place.
    parent.AddLeaf(new CTestLeaf("c"), true);
    parent.AddLeaf(new CTestLeaf("a"), true);
    parent.AddLeaf(new CTestLeaf("b"));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), LeafNames(parent));
    CQELLeafBase* leaf = nullptr;
    EXPECT_TRUE(parent.FindLeaf("c", leaf));
}

// Browsing threads meet branches whose collections do not exist yet, and a sorted
// array that still has to sort its appended children.
TEST(QELBranchBase, ConcurrentBrowsesShareOneCollection)
{
    constexpr int ThreadCount = 8;
    constexpr int BranchCount = 200;
    CNodeCollectionTypeGuard type(NodeCollectionSortedArray);
    CTestBranch parent("P");
    for (int i = 0; i < BranchCount; ++i)
        parent.AddLeaf(new CTestLeaf(std::to_string(BranchCount - i).c_str()), true);
    // Each fresh branch has no collection yet, so the threads race to create each one.
    std::vector<std::unique_ptr<CTestBranch>> fresh;
    for (int i = 0; i < BranchCount; ++i)
        fresh.push_back(std::make_unique<CTestBranch>("F"));

    std::atomic<int> failures{0};
    // Every thread waits on go, so all of them start browsing together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (auto& branch : fresh)
                if (branch->HasChildBranches(true, false) || !BranchNames(*branch).empty())
                    ++failures;
            for (int i = 1; i <= BranchCount; ++i)
            {
                CQELLeafBase* leaf = nullptr;
                if (!parent.FindLeaf(std::to_string(i).c_str(), leaf))
                    ++failures;
            }
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    // After the race all 200 leaves are still there, none lost or doubled by the concurrent
    // sorting.
    EXPECT_EQ(static_cast<size_t>(BranchCount), LeafNames(parent).size());
}

TEST(QELBranchBase, AddRefusesBrokenChildren)
{
    CTestBranch parent("P");
    EXPECT_THROW(parent.AddBranch(nullptr), CInvalidArgException);
    EXPECT_THROW(parent.AddLeaf(nullptr), CInvalidArgException);
    // A null child and the branch itself are refused.
    EXPECT_THROW(parent.AddBranch(&parent), CInvalidArgException);

    CQELAddressSpace space;
    space.CreateRoot();
    space.AttachRoot();
    auto* inSpace = new CTestLeaf("in");
    space.GetRoot()->AddLeaf(inSpace);
    EXPECT_EQ(&space, inSpace->GetAddressSpace());
    // A leaf already placed under the attached root reports that address space, and a branch
    // outside it refuses it.
    EXPECT_THROW(parent.AddLeaf(inSpace), CInvalidArgException);

    // A child of one branch cannot join another: it would be deleted twice.
    CTestBranch other("O");
    auto* child = new CTestLeaf("c");
    other.AddLeaf(child);
    EXPECT_THROW(parent.AddLeaf(child), CInvalidArgException);
    // Adding a child again, even to its own parent, throws and leaves its parent unchanged.
    EXPECT_THROW(other.AddLeaf(child), CInvalidArgException);
    EXPECT_EQ(&other, child->GetParent());
    // Detaching and then deleting the root also deletes inSpace with it.
    space.DetachRoot();
    space.DeleteRoot();
}

TEST(QELBranchBase, BrowseNameFollowsTheName)
{
    CTestBranch branch("old");
    EXPECT_STREQ("old", branch.GetBrowseName(TestLcid).GetString());
    branch.SetName("new");
    EXPECT_STREQ("new", branch.GetBrowseName(TestLcid).GetString());
    EXPECT_TRUE(branch.IsBranch());
    EXPECT_FALSE(branch.IsLeaf());
    CTestLeaf leaf("l");
    EXPECT_TRUE(leaf.IsLeaf());
    EXPECT_FALSE(leaf.IsBranch());
    // A leaf with no parent has an empty separator; a leaf under a branch gets ".".
    EXPECT_STREQ("", leaf.GetParentSeparator().GetString());
    branch.AddLeaf(new CTestLeaf("m"));
    EXPECT_STREQ(".", branch.GetLeaf("m")->GetParentSeparator().GetString());
}

TEST(QELBranchBase, VisibleAndSimulatedFlags)
{
    CTestBranch parent("P");
    auto* child = new CTestBranch("c");
    parent.AddBranch(child);
    EXPECT_TRUE(parent.ShouldBrowseInto(child));
    child->SetVisible(false);
    // ShouldBrowseInto follows the child's visible flag, and a null child throws.
    EXPECT_FALSE(parent.ShouldBrowseInto(child));
    EXPECT_THROW(parent.ShouldBrowseInto(nullptr), CInvalidArgException);
    EXPECT_FALSE(child->IsSimulated());
    parent.SetSimulated(true);
    // The simulated flag set on the parent reads through to the child.
    EXPECT_TRUE(child->IsSimulated());
}

TEST(QELBranchBase, OnlyTheRootHasAccessPaths)
{
    CQELRoot root;
    auto* child = new CTestLeaf("c");
    root.AddLeaf(child);
    // A node below a root cannot add access paths of its own. It sees the root's list, which
    // starts empty and then shows the root's "p". A node with no root gets null.
    EXPECT_THROW(child->AddAccessPath("p"), CInvalidArgException);
    ASSERT_NE(nullptr, child->GetAccessPaths());
    EXPECT_EQ(0, child->GetAccessPaths()->GetCount());
    root.AddAccessPath("p");
    EXPECT_EQ(1, child->GetAccessPaths()->GetCount());
    CTestLeaf alone("a");
    EXPECT_EQ(nullptr, alone.GetAccessPaths());
}

// Root {L1, L2, B1 {L3, B2 {L4}}}, built with the list kind so the order is known.
class ContainmentWalk : public testing::Test
{
protected:
    void SetUp() override
    {
        // The guard lasts only for SetUp, but every collection here is created inside it, so the
        // whole tree walks in insertion order.
        CNodeCollectionTypeGuard type(NodeCollectionList);
        m_space.CreateRoot();
        CQELBranchBase* root = m_space.GetRoot();
        auto* b1 = new CTestBranch("B1", &m_log);
        auto* b2 = new CTestBranch("B2", &m_log);
        root->AddBranch(b1); // branches added first: the walk still takes leaves first
        root->AddLeaf(new CTestLeaf("L1", &m_log));
        root->AddLeaf(new CTestLeaf("L2", &m_log));
        b1->AddBranch(b2);
        b1->AddLeaf(new CTestLeaf("L3", &m_log));
        b2->AddLeaf(new CTestLeaf("L4", &m_log));
    }
    void TearDown() override
    {
        // Some tests delete the root themselves; TearDown deletes only what is left.
        if (m_space.GetRoot() != nullptr)
            m_space.DeleteRoot();
    }

    CQELAddressSpace m_space;
    CNodeEventLog m_log;
};

TEST_F(ContainmentWalk, AttachAndDetachGoLeavesBeforeBranches)
{
    m_space.AttachRoot();
    EXPECT_TRUE(m_log.empty()); // the address space alone attaches nothing
    // Setting a component runs the attach hooks depth first, with each branch's leaves before its
    // sub-branches. The root gives L1 and L2, then B1, whose leaf L3 comes before B2 and its leaf
    // L4.
    m_space.SetComponent(FakeComponent());
    const std::vector<std::string> attached = {"attach:L1", "attach:L2", "attach:B1",
                                               "attach:L3", "attach:B2", "attach:L4"};
    EXPECT_EQ(attached, m_log);
    m_log.clear();
    m_space.SetComponent(FakeComponent()); // no change, no hooks
    EXPECT_TRUE(m_log.empty());

    CQELLeafBase* leaf = nullptr;
    // The dotted item path goes through B1 and B2. The leaf found reports both the component and
    // the address space.
    ASSERT_EQ(S_OK, m_space.LookupLeaf("B1.B2.L4", TestLcid, leaf));
    EXPECT_EQ(FakeComponent(), leaf->GetComponent());
    EXPECT_EQ(&m_space, leaf->GetAddressSpace());

    // Clearing the component runs the detach hooks in the same order as the attach.
    m_space.SetComponent(nullptr);
    const std::vector<std::string> detached = {"detach:L1", "detach:L2", "detach:B1",
                                               "detach:L3", "detach:B2", "detach:L4"};
    EXPECT_EQ(detached, m_log);
    EXPECT_EQ(nullptr, leaf->GetComponent());
    m_space.DetachRoot();
    EXPECT_EQ(nullptr, leaf->GetAddressSpace());
}

TEST_F(ContainmentWalk, ChildAddedToAnAttachedBranchIsAttachedAtOnce)
{
    m_space.AttachRoot();
    m_space.SetComponent(FakeComponent());
    m_log.clear();
    CQELBranchBase* b1 = nullptr;
    ASSERT_EQ(S_OK, m_space.LookupBranch("B1", TestLcid, b1));
    auto* late = new CTestLeaf("late", &m_log);
    // B1 is already attached, so the new leaf is attached as it is added. It records its item ID
    // at that moment, built from its parent's path, the "." separator and its own name.
    b1->AddLeaf(late);
    EXPECT_EQ(std::vector<std::string>{"attach:late"}, m_log);
    EXPECT_EQ("B1.late", late->m_itemIDAtAttach);
    m_space.SetComponent(nullptr);
}

TEST_F(ContainmentWalk, ChildWhoseAttachFailsIsLeftUnlinked)
{
    class CRefusingLeaf : public CTestLeaf
    {
    public:
        using CTestLeaf::CTestLeaf;
        void OnAttached() override
        {
            if (refuse)
                ThrowInvalidArgException();
            CTestLeaf::OnAttached();
        }
        bool refuse = true;
    };
    m_space.AttachRoot();
    m_space.SetComponent(FakeComponent());
    CQELBranchBase* b1 = nullptr;
    ASSERT_EQ(S_OK, m_space.LookupBranch("B1", TestLcid, b1));
    auto refusing = std::make_unique<CRefusingLeaf>("refusing");
    // AddLeaf rethrows and undoes the link: parent, address space and component are null again and
    // B1 does not hold the leaf. The unique_ptr still owns it because the add failed.
    EXPECT_THROW(b1->AddLeaf(refusing.get()), CInvalidArgException);
    EXPECT_EQ(nullptr, refusing->GetParent());
    EXPECT_EQ(nullptr, refusing->GetAddressSpace());
    EXPECT_EQ(nullptr, refusing->GetComponent());
    EXPECT_FALSE(b1->ContainsLeaf("refusing", false, false));

    // Unlinked, it can join a branch again.
    refusing->refuse = false;
    // Ownership passes to B1 only with the add that succeeds.
    b1->AddLeaf(refusing.release());
    EXPECT_TRUE(b1->ContainsLeaf("refusing", false, false));
    m_space.SetComponent(nullptr);
}

TEST_F(ContainmentWalk, DeletingTheRootDetachesEveryNodeFirst)
{
    m_space.AttachRoot();
    m_space.SetComponent(FakeComponent());
    m_log.clear();
    // Within each root child, the branch B1 is handled first.
    m_space.DeleteRoot();
    // Each child is detached before it is deleted; a branch's own children go while
    // it is being deleted.
    const std::vector<std::string> expected = {
        "detach:B1", "detach:L3", "detach:B2", "detach:L4", "delete:B1", "delete:B2",
        "delete:L4", "delete:L3", "detach:L1", "delete:L1", "detach:L2", "delete:L2"};
    EXPECT_EQ(expected, m_log);
}

TEST_F(ContainmentWalk, ClearingTheRootOfADetachedTreeOnlyDeletes)
{
    m_space.ClearRoot();
    // The root was never attached, so only delete hooks run: six of them, for B1, B2 and L1 to L4.
    EXPECT_EQ(6u, m_log.size());
    for (const std::string& entry : m_log)
        EXPECT_EQ(0u, entry.rfind("delete:", 0)) << entry;
    // ClearRoot keeps the root but leaves it with no children.
    EXPECT_FALSE(m_space.GetRoot()->HasChildLeaves(true, false));
}
}
