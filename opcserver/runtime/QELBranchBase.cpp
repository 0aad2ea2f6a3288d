/*
 * Keeps a branch's children in two collections, one for branches and one for leaves. Each is
 * created on first use in the process-wide collection kind and filled lazily through the Populate
 * hooks, whose done-marks are kept per kind and level. AddChild links a child (parent, address
 * space, component) before inserting it and undoes the links when either step throws; UnlinkChild
 * clears the links and may delete the child. Name lookups go straight to a collection, and so do
 * browse-name lookups while browse names equal names; otherwise the lookup walks the children.
 * Component and address-space changes are handed to every child that differs.
 */
#include "opcserver/runtime/QELBranchBase.h"

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/runtime/ItemIDSyntax.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "opcserver/runtime/QELNodeCollection.h"
#include "platform/InvalidArgException.h"

#include <memory>

namespace
{
// The process-wide case switch of child names: always case-sensitive.
constexpr bool CaseSensitiveNames = true;

// Guards the first creation of every branch's collections; taken only while a
// collection is still missing.
CSynCriticalSection& CollectionCreationLock()
{
    // A function-local static, so it is built once, on the first call, even when threads race to
    // reach it.
    static CSynCriticalSection lock;
    return lock;
}

CQELBranchBase* AsBranch(CQELNodeBase* node)
{
    // The kind is checked before the static_cast, so a leaf found in the branch collection fails
    // here instead of being misused.
    EnsureArgument(node != nullptr && node->IsBranch());
    return static_cast<CQELBranchBase*>(node);
}

CQELLeafBase* AsLeaf(CQELNodeBase* node)
{
    EnsureArgument(node != nullptr && node->IsLeaf());
    return static_cast<CQELLeafBase*>(node);
}
}

CQELBranchBase::CQELBranchBase(LPCSTR name) : CQELNodeBase(name)
{
}

CQELBranchBase::~CQELBranchBase()
{
    // Children are removed while their collections still exist; exchange then leaves each slot
    // null before its collection is deleted.
    RemoveAll();
    delete m_branches.exchange(nullptr);
    delete m_leaves.exchange(nullptr);
}

void CQELBranchBase::AddBranch(CQELBranchBase* child, bool append)
{
    AddChild(child, append, true);
}

void CQELBranchBase::AddLeaf(CQELLeafBase* leaf, bool append)
{
    AddChild(leaf, append, false);
}

bool CQELBranchBase::AddBranchUnique(CQELBranchBase* child, bool append)
{
    EnsureArgument(child != nullptr);
    // Passing false for both levels creates the collection without populating it, so only children
    // already present count as duplicates.
    if (ContainsBranch(child->GetName(), false, false))
        return false;
    AddBranch(child, append);
    return true;
}

bool CQELBranchBase::AddLeafUnique(CQELLeafBase* leaf, bool append)
{
    EnsureArgument(leaf != nullptr);
    if (ContainsLeaf(leaf->GetName(), false, false))
        return false;
    AddLeaf(leaf, append);
    return true;
}

bool CQELBranchBase::ContainsBranch(LPCSTR name, bool firstLevel, bool secondLevel)
{
    EnsureArgument(name != nullptr);
    EnsureBranches(firstLevel, secondLevel);
    CQELNodeBase* node = nullptr;
    return m_branches.load(std::memory_order_acquire)->Find(name, node);
}

bool CQELBranchBase::ContainsLeaf(LPCSTR name, bool firstLevel, bool secondLevel)
{
    EnsureArgument(name != nullptr);
    EnsureLeaves(firstLevel, secondLevel);
    CQELNodeBase* node = nullptr;
    return m_leaves.load(std::memory_order_acquire)->Find(name, node);
}

bool CQELBranchBase::HasChildBranches(bool firstLevel, bool lazy)
{
    const unsigned mark = firstLevel ? BranchesFirstLevel : BranchesSecondLevel;
    // When lazy is set and the level is not yet populated, this answers true without populating,
    // which means the branch may have children. Otherwise the second level, and the first level
    // when asked, are populated and then counted.
    if (lazy && (GetPopulationMarks() & mark) == 0)
        return true;
    EnsureBranches(firstLevel, true);
    return m_branches.load(std::memory_order_acquire)->GetCount() > 0;
}

bool CQELBranchBase::HasChildLeaves(bool firstLevel, bool lazy)
{
    const unsigned mark = firstLevel ? LeavesFirstLevel : LeavesSecondLevel;
    if (lazy && (GetPopulationMarks() & mark) == 0)
        return true;
    EnsureLeaves(firstLevel, true);
    return m_leaves.load(std::memory_order_acquire)->GetCount() > 0;
}

bool CQELBranchBase::GetFirstBranch(POSITION& position, CQELBranchBase*& branch, bool firstLevel)
{
    // The position belongs to the collection. Each call first makes sure the second level, and the
    // first level when asked, are populated.
    EnsureBranches(firstLevel, true);
    CQELNodeBase* node = nullptr;
    if (!NextInCollection(m_branches.load(std::memory_order_acquire), position, node, true))
        return false;
    branch = AsBranch(node);
    return true;
}

bool CQELBranchBase::GetNextBranch(POSITION& position, CQELBranchBase*& branch, bool firstLevel)
{
    EnsureBranches(firstLevel, true);
    CQELNodeBase* node = nullptr;
    if (!NextInCollection(m_branches.load(std::memory_order_acquire), position, node, false))
        return false;
    branch = AsBranch(node);
    return true;
}

bool CQELBranchBase::GetFirstLeaf(POSITION& position, CQELLeafBase*& leaf, bool firstLevel)
{
    EnsureLeaves(firstLevel, true);
    CQELNodeBase* node = nullptr;
    if (!NextInCollection(m_leaves.load(std::memory_order_acquire), position, node, true))
        return false;
    leaf = AsLeaf(node);
    return true;
}

bool CQELBranchBase::GetNextLeaf(POSITION& position, CQELLeafBase*& leaf, bool firstLevel)
{
    EnsureLeaves(firstLevel, true);
    CQELNodeBase* node = nullptr;
    if (!NextInCollection(m_leaves.load(std::memory_order_acquire), position, node, false))
        return false;
    leaf = AsLeaf(node);
    return true;
}

void CQELBranchBase::RemoveBranch(LPCSTR name, bool flag)
{
    // The collection is not created here, so removing from a branch that never had one fails the
    // check.
    CQELNodeCollection* collection = m_branches.load(std::memory_order_acquire);
    EnsureArgument(collection != nullptr);
    collection->Remove(name, flag);
}

void CQELBranchBase::RemoveLeaf(LPCSTR name, bool flag)
{
    CQELNodeCollection* collection = m_leaves.load(std::memory_order_acquire);
    EnsureArgument(collection != nullptr);
    collection->Remove(name, flag);
}

CQELBranchBase* CQELBranchBase::GetBranch(LPCSTR name)
{
    CQELBranchBase* branch = nullptr;
    // Unlike FindBranch, a missing name fails the argument check instead of answering false.
    EnsureArgument(FindBranch(name, branch));
    return branch;
}

CQELLeafBase* CQELBranchBase::GetLeaf(LPCSTR name)
{
    CQELLeafBase* leaf = nullptr;
    EnsureArgument(FindLeaf(name, leaf));
    return leaf;
}

void CQELBranchBase::LinkChild(CQELNodeBase* child, bool flag)
{
    EnsureArgument(child != nullptr);
    // With linking off, the child keeps whatever links it has.
    if (!m_linkChildren)
        return;
    // Each setter is called only when its link differs. The parent call receives AddChild's append
    // value as its flag.
    if (child->GetParent() != this)
        child->SetParent(this, flag);
    if (child->GetAddressSpace() != GetAddressSpace())
        child->SetContainer(GetAddressSpace());
    if (child->GetComponent() != GetComponent())
        child->SetComponent(GetComponent());
}

void CQELBranchBase::UnlinkChild(CQELNodeBase* child)
{
    EnsureArgument(child != nullptr);
    if (m_linkChildren)
        ClearLinks(child);
    // Deletion needs both the branch's setting and the child's own DeleteWhenRemoved answer.
    if (m_deleteChildren && child->DeleteWhenRemoved())
        delete child;
}

void CQELBranchBase::OnContainmentChanged(CQELComponentBase* oldComponent)
{
    CQELNodeBase::OnContainmentChanged(oldComponent);
    // Leaves get the component before branches; a collection that was never created is skipped.
    PassComponentOn(m_leaves.load(std::memory_order_acquire));
    PassComponentOn(m_branches.load(std::memory_order_acquire));
}

bool CQELBranchBase::IsBranch()
{
    return true;
}

bool CQELBranchBase::FindBranch(LPCSTR name, CQELBranchBase*& branch)
{
    EnsureArgument(name != nullptr);
    EnsureBranches(true, true);
    CQELNodeBase* node = nullptr;
    if (!m_branches.load(std::memory_order_acquire)->Find(name, node))
        return false;
    branch = AsBranch(node);
    return true;
}

bool CQELBranchBase::FindBranchByBrowseName(LPCSTR browseName, LCID lcid, CQELBranchBase*& branch)
{
    EnsureArgument(browseName != nullptr);
    // Fast path: when the browse name equals the name and names are case-sensitive, the
    // collection's name lookup finds the child directly.
    if (IsBrowseNameSameAsName() && CaseSensitiveNames)
    {
        CQELBranchBase* found = nullptr;
        if (!FindBranch(browseName, found))
            return false;
        // A class that overrides GetBrowseName but still reports equal names fails this check
        // rather than returning a wrong match.
        EnsureArgument(found->GetBrowseName(lcid) == browseName);
        branch = found;
        return true;
    }
    POSITION position = nullptr;
    CQELBranchBase* child = nullptr;
    // Otherwise the lookup populates and walks the branch collection in its own order, and takes
    // the first child whose browse name matches under CompareNames.
    for (bool more = GetFirstBranch(position, child, true); more; more = GetNextBranch(position, child, true))
        if (CompareNames(child->GetBrowseName(lcid), browseName, lcid))
        {
            branch = child;
            return true;
        }
    return false;
}

bool CQELBranchBase::FindLeaf(LPCSTR name, CQELLeafBase*& leaf)
{
    EnsureArgument(name != nullptr);
    EnsureLeaves(true, true);
    CQELNodeBase* node = nullptr;
    if (!m_leaves.load(std::memory_order_acquire)->Find(name, node))
        return false;
    leaf = AsLeaf(node);
    return true;
}

bool CQELBranchBase::FindLeafByBrowseName(LPCSTR browseName, LCID lcid, CQELLeafBase*& leaf)
{
    EnsureArgument(browseName != nullptr);
    // The same two paths as FindBranchByBrowseName, over the leaf collection.
    if (IsBrowseNameSameAsName() && CaseSensitiveNames)
    {
        CQELLeafBase* found = nullptr;
        if (!FindLeaf(browseName, found))
            return false;
        EnsureArgument(found->GetBrowseName(lcid) == browseName);
        leaf = found;
        return true;
    }
    POSITION position = nullptr;
    CQELLeafBase* child = nullptr;
    for (bool more = GetFirstLeaf(position, child, true); more; more = GetNextLeaf(position, child, true))
        if (CompareNames(child->GetBrowseName(lcid), browseName, lcid))
        {
            leaf = child;
            return true;
        }
    return false;
}

CString CQELBranchBase::GetSeparator()
{
    // Lookup asks each branch for its separator; this implementation gives ".".
    return ItemIDSeparator;
}

bool CQELBranchBase::IsValidBranchName(LPCSTR name, LCID lcid)
{
    (void)name;
    (void)lcid;
    // Every name passes here, so at this level Lookup fails only on an unknown name.
    return true;
}

bool CQELBranchBase::IsValidLeafName(LPCSTR name, LCID lcid)
{
    (void)name;
    (void)lcid;
    return true;
}

bool CQELBranchBase::ShouldBrowseInto(CQELNodeBase* child)
{
    EnsureArgument(child != nullptr);
    return child->IsVisible();
}

void CQELBranchBase::RemoveAll()
{
    // Collections that were never created are skipped, and none is created.
    if (CQELNodeCollection* branches = m_branches.load(std::memory_order_acquire))
        branches->RemoveAll();
    if (CQELNodeCollection* leaves = m_leaves.load(std::memory_order_acquire))
        leaves->RemoveAll();
}

void CQELBranchBase::EnsureBranches(bool firstLevel, bool secondLevel)
{
    EnsureCollection(m_branches, true);
    const unsigned marks = GetPopulationMarks();
    // Only levels that are asked for and not yet marked get populated. With BranchesFirstLevel
    // already set, (true, true) calls PopulateBranches(false, true).
    const bool first = firstLevel && (marks & BranchesFirstLevel) == 0;
    const bool second = secondLevel && (marks & BranchesSecondLevel) == 0;
    if (first || second)
        PopulateBranches(first, second);
}

void CQELBranchBase::EnsureLeaves(bool firstLevel, bool secondLevel)
{
    EnsureCollection(m_leaves, false);
    const unsigned marks = GetPopulationMarks();
    const bool first = firstLevel && (marks & LeavesFirstLevel) == 0;
    const bool second = secondLevel && (marks & LeavesSecondLevel) == 0;
    if (first || second)
        PopulateLeaves(first, second);
}

bool CQELBranchBase::IsBrowseNameSameAsName()
{
    return true;
}

void CQELBranchBase::PopulateBranches(bool firstLevel, bool secondLevel)
{
    // The base adds no children and only hands the levels to SetPopulationMarks as done.
    SetPopulationMarks((firstLevel ? BranchesFirstLevel : 0u) | (secondLevel ? BranchesSecondLevel : 0u));
}

void CQELBranchBase::PopulateLeaves(bool firstLevel, bool secondLevel)
{
    SetPopulationMarks((firstLevel ? LeavesFirstLevel : 0u) | (secondLevel ? LeavesSecondLevel : 0u));
}

bool CQELBranchBase::CompareNames(LPCSTR first, LPCSTR second, LCID lcid)
{
    (void)lcid;
    EnsureArgument(first != nullptr && second != nullptr);
    // CaseSensitiveNames is true, so this is an exact Compare and lcid plays no part.
    return CaseSensitiveNames ? CString(first).Compare(second) == 0 : CString(first).CompareNoCase(second) == 0;
}

CQELNodeCollection* CQELBranchBase::CreateBranchCollection()
{
    // The kind is read when the collection is made, so a later SetNodeCollectionType affects only
    // collections made after it.
    return NewNodeCollection(GetNodeCollectionType());
}

CQELNodeCollection* CQELBranchBase::CreateLeafCollection()
{
    return NewNodeCollection(GetNodeCollectionType());
}

void CQELBranchBase::OnContainerChanged(CQELAddressSpace* oldAddressSpace)
{
    (void)oldAddressSpace;
    PassAddressSpaceOn(m_branches.load(std::memory_order_acquire));
    PassAddressSpaceOn(m_leaves.load(std::memory_order_acquire));
}

CQELNodeCollection* CQELBranchBase::EnsureCollection(std::atomic<CQELNodeCollection*>& slot, bool forBranches)
{
    // Fast path without the lock: the acquire load pairs with the release store below, so a reader
    // that sees the pointer also sees the owner set on it.
    if (CQELNodeCollection* collection = slot.load(std::memory_order_acquire))
        return collection;
    CSynCriticalSectionLock lock(&CollectionCreationLock());
    // The slot is checked again under the lock, since another thread may have made the collection
    // in between. The lock orders this load, so relaxed is enough.
    if (CQELNodeCollection* collection = slot.load(std::memory_order_relaxed))
        return collection;
    // unique_ptr frees the new collection if SetOwner throws, and the slot stays null.
    std::unique_ptr<CQELNodeCollection> made(forBranches ? CreateBranchCollection() : CreateLeafCollection());
    EnsureArgument(made != nullptr);
    made->SetOwner(this);
    slot.store(made.get(), std::memory_order_release);
    return made.release();
}

void CQELBranchBase::AddChild(CQELNodeBase* child, bool append, bool isBranch)
{
    // A branch cannot be its own child.
    EnsureArgument(child != nullptr && child != this);
    if (m_linkChildren)
    {
        // With linking on, only a child that has no address space and no parent is accepted.
        EnsureArgument(child->GetAddressSpace() == nullptr);
        // A node in two collections would be dropped, and deleted, twice.
        EnsureArgument(child->GetParent() == nullptr);
    }
    // The collection first: when it cannot be made, the child stays untouched.
    if (isBranch)
        EnsureBranches(false, false);
    else
        EnsureLeaves(false, false);
    // The collection exists now: the Ensure call above either made it or threw.
    CQELNodeCollection* collection = (isBranch ? m_branches : m_leaves).load(std::memory_order_acquire);
    // Saved for UndoLinks: the component has no precondition, so it is put back rather than
    // cleared.
    CQELComponentBase* const oldComponent = child->GetComponent();
    try
    {
        // A link hook can refuse as well as the collection: the child is then left as it came.
        LinkChild(child, append);
        collection->Add(child, append);
    }
    catch (...)
    {
        if (m_linkChildren)
            UndoLinks(child, oldComponent);
        throw;
    }
}

void CQELBranchBase::UndoLinks(CQELNodeBase* child, CQELComponentBase* oldComponent) noexcept
{
    // Every link goes, even when the hook of an earlier one refuses again.
    try
    {
        // The component goes back to its value before AddChild. Address space and parent go to
        // null, which AddChild required them to be.
        child->SetComponent(oldComponent);
    }
    catch (...)
    {
    }
    try
    {
        child->SetContainer(nullptr);
    }
    catch (...)
    {
    }
    try
    {
        child->SetParent(nullptr);
    }
    catch (...)
    {
    }
}

void CQELBranchBase::ClearLinks(CQELNodeBase* child)
{
    // Same order as UndoLinks but without catching: a throwing hook stops the unlink, and
    // UnlinkChild then skips the delete.
    child->SetComponent(nullptr);
    child->SetContainer(nullptr);
    child->SetParent(nullptr);
}

bool CQELBranchBase::NextInCollection(CQELNodeCollection* collection, POSITION& position, CQELNodeBase*& node,
                                      bool first)
{
    EnsureArgument(collection != nullptr);
    // first selects GetFirst; otherwise GetNext continues from position.
    return first ? collection->GetFirst(position, node) : collection->GetNext(position, node);
}

void CQELBranchBase::PassComponentOn(CQELNodeCollection* collection)
{
    // Null means the collection was never created, so there are no children to update.
    if (collection == nullptr)
        return;
    POSITION position = nullptr;
    CQELNodeBase* child = nullptr;
    for (bool more = collection->GetFirst(position, child); more; more = collection->GetNext(position, child))
        if (child->GetComponent() != GetComponent())
            child->SetComponent(GetComponent());
}

void CQELBranchBase::PassAddressSpaceOn(CQELNodeCollection* collection)
{
    if (collection == nullptr)
        return;
    POSITION position = nullptr;
    CQELNodeBase* child = nullptr;
    // Only children whose address space differs get SetContainer, so unchanged children see no
    // call.
    for (bool more = collection->GetFirst(position, child); more; more = collection->GetNext(position, child))
        if (child->GetAddressSpace() != GetAddressSpace())
            child->SetContainer(GetAddressSpace());
}
