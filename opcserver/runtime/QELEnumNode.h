// The browse cursor: walks the children of a start branch in collection order, one
// level of branches (mode 3), one level of leaves (mode 2), or every leaf below it
// (mode 1, flat): a branch's leaves first, then depth first into each child branch
// whose visible flag is set. It keeps positions only; the caller serialises its use
// and keeps the tree alive while it walks.
#pragma once

#include "platform/Object.h"
#include "platform/Parented.h"
#include "platform/Position.h"

#include <vector>

class CQELBranchBase;
class CQELLeafBase;

class CQELEnumNode : public CParented<CQELBranchBase, CQELBranchBase*>, public virtual CObject
{
public:
    static constexpr int ModeFlat = 1;
    static constexpr int ModeLeaves = 2;
    static constexpr int ModeBranches = 3;

    CQELEnumNode();
    ~CQELEnumNode() override;

    int GetMode() const noexcept { return m_mode; }
    void SetMode(int mode);
    CQELBranchBase* GetBranch() const noexcept { return GetParent(); }
    // Stores a different start branch, then resets the cursor in any case.
    void SetBranch(CQELBranchBase* branch);

    // Mode 3 only; false at the end, and a further call raises the invalid-argument
    // exception.
    bool NextBranch(CQELBranchBase*& branch);
    // Modes 1 and 2 only; the same end rule.
    bool NextLeaf(CQELLeafBase*& leaf);

    virtual void ResetCursor();

protected:
    // Takes over another cursor's walk state (for clones on the same start branch).
    void CopyWalkStateFrom(const CQELEnumNode& source);

private:
    static constexpr int WalkNotStarted = -1;
    static constexpr int Walking = 0;
    static constexpr int WalkEnded = 1;

    // One step of the branch walk of the current branch; false when none is left.
    bool StepBranchWalk(CQELBranchBase*& branch);
    // One step of the leaf walk of the current branch; false when none is left.
    bool StepLeafWalk(CQELLeafBase*& leaf);

    int m_mode = ModeFlat;
    int m_leafState = WalkNotStarted;
    POSITION m_leafPosition = nullptr;
    int m_branchState = WalkNotStarted;
    POSITION m_branchPosition = nullptr;
    CQELBranchBase* m_current = nullptr;
    // The flat walk's way back up: for each entered branch, its parent and the
    // parent's branch walk position.
    std::vector<POSITION> m_positionStack;
    std::vector<CQELBranchBase*> m_branchStack;
};
