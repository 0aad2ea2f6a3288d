// A node that holds child branches and child leaves, each kind in a collection of the
// kind NodeCollectionType names. The branch links a child when it adds it (parent,
// address space, component, in that order) and unlinks and deletes it when a
// collection drops it. Attaching a branch to the component attaches its subtree:
// the branch itself, then its leaves, then its branches, depth first.
//
// The tree is built before clients connect and only read afterwards, so there is no
// lock for the children. The collections are made on first need under a process-wide
// lock, and the population marks are set atomically, so that concurrent browses never
// race to make a collection or lose a mark.
#pragma once

#include "opcserver/runtime/QELNodeBase.h"
#include "platform/Position.h"

#include <atomic>

class CQELLeafBase;
class CQELNodeCollection;

class CQELBranchBase : public CQELNodeBase
{
public:
    explicit CQELBranchBase(LPCSTR name = nullptr);
    // Removes (and so deletes) every child, then the collections.
    ~CQELBranchBase() override;

    // Adding: requires a child other than the branch itself that is not in an address
    // space yet (while the branch links its children). No test for a child of the
    // same name; the append flag goes to the collection.
    void AddBranch(CQELBranchBase* child, bool append = false);
    void AddLeaf(CQELLeafBase* leaf, bool append = false);
    // false, without adding, when a child of the same name exists.
    bool AddBranchUnique(CQELBranchBase* child, bool append = false);
    bool AddLeafUnique(CQELLeafBase* leaf, bool append = false);

    bool ContainsBranch(LPCSTR name, bool firstLevel, bool secondLevel);
    bool ContainsLeaf(LPCSTR name, bool firstLevel, bool secondLevel);
    // With lazy set and the level's population mark clear: true without looking.
    bool HasChildBranches(bool firstLevel, bool lazy);
    bool HasChildLeaves(bool firstLevel, bool lazy);

    // Walks in collection order; the caller holds the position.
    bool GetFirstBranch(POSITION& position, CQELBranchBase*& branch, bool firstLevel = true);
    bool GetNextBranch(POSITION& position, CQELBranchBase*& branch, bool firstLevel = true);
    bool GetFirstLeaf(POSITION& position, CQELLeafBase*& leaf, bool firstLevel = true);
    bool GetNextLeaf(POSITION& position, CQELLeafBase*& leaf, bool firstLevel = true);

    // The collection must exist; see the collections' Remove.
    void RemoveBranch(LPCSTR name, bool flag = false);
    void RemoveLeaf(LPCSTR name, bool flag = false);
    // The child must exist.
    CQELBranchBase* GetBranch(LPCSTR name);
    CQELLeafBase* GetLeaf(LPCSTR name);

    void LinkChild(CQELNodeBase* child, bool flag);
    // Clears the child's component, address space and parent (in that order), then
    // deletes it when the branch deletes its children and the child agrees.
    void UnlinkChild(CQELNodeBase* child);

    bool DeletesChildren() const noexcept { return m_deleteChildren; }
    bool LinksChildren() const noexcept { return m_linkChildren; }

    // Node operations.
    void OnContainmentChanged(CQELComponentBase* oldComponent) override;
    bool IsBranch() override;

    // Branch operations, in slot order.
    virtual bool FindBranch(LPCSTR name, CQELBranchBase*& branch);
    virtual bool FindBranchByBrowseName(LPCSTR browseName, LCID lcid, CQELBranchBase*& branch);
    virtual bool FindLeaf(LPCSTR name, CQELLeafBase*& leaf);
    virtual bool FindLeafByBrowseName(LPCSTR browseName, LCID lcid, CQELLeafBase*& leaf);
    virtual CString GetSeparator();
    virtual bool IsValidBranchName(LPCSTR name, LCID lcid);
    virtual bool IsValidLeafName(LPCSTR name, LCID lcid);
    // The child's visible flag.
    virtual bool ShouldBrowseInto(CQELNodeBase* child);
    virtual void RemoveAll();
    virtual void EnsureBranches(bool firstLevel, bool secondLevel);
    virtual void EnsureLeaves(bool firstLevel, bool secondLevel);
    virtual bool IsBrowseNameSameAsName();
    // Only set the marks: every child is added when the configuration loads.
    virtual void PopulateBranches(bool firstLevel, bool secondLevel);
    virtual void PopulateLeaves(bool firstLevel, bool secondLevel);
    // Exact, case-sensitive.
    virtual bool CompareNames(LPCSTR first, LPCSTR second, LCID lcid);
    // A new collection of the NodeCollectionType kind, NULL for an unknown kind.
    virtual CQELNodeCollection* CreateBranchCollection();
    virtual CQELNodeCollection* CreateLeafCollection();

    // The address space's change goes down to the children.
    void OnContainerChanged(CQELAddressSpace* oldAddressSpace) override;

    // Population marks.
    static constexpr unsigned BranchesFirstLevel = 0x1;
    static constexpr unsigned BranchesSecondLevel = 0x2;
    static constexpr unsigned LeavesFirstLevel = 0x4;
    static constexpr unsigned LeavesSecondLevel = 0x8;
    unsigned GetPopulationMarks() const noexcept { return m_marks.load(std::memory_order_acquire); }

protected:
    void SetPopulationMarks(unsigned marks) noexcept { m_marks.fetch_or(marks, std::memory_order_acq_rel); }

private:
    // The collection in slot, made by create when missing; the invalid-argument
    // exception when none can be made.
    CQELNodeCollection* EnsureCollection(std::atomic<CQELNodeCollection*>& slot, bool forBranches);
    void AddChild(CQELNodeBase* child, bool append, bool isBranch);
    // Clears the links of a child that leaves the branch, without deleting it.
    void ClearLinks(CQELNodeBase* child);
    // Undoes what LinkChild did, each link even when a hook refuses.
    void UndoLinks(CQELNodeBase* child, CQELComponentBase* oldComponent) noexcept;
    bool NextInCollection(CQELNodeCollection* collection, POSITION& position, CQELNodeBase*& node, bool first);
    // Gives every child in the collection the branch's component or address space.
    void PassComponentOn(CQELNodeCollection* collection);
    void PassAddressSpaceOn(CQELNodeCollection* collection);

    const bool m_deleteChildren = true;
    const bool m_linkChildren = true;
    std::atomic<unsigned> m_marks{0};
    std::atomic<CQELNodeCollection*> m_branches{nullptr};
    std::atomic<CQELNodeCollection*> m_leaves{nullptr};
};
