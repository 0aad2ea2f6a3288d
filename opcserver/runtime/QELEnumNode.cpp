/*
 * Advances the browse cursor one child per call. The two Step helpers wrap the current branch's
 * first and next calls and mark each walk as not started, walking or ended. In flat mode, NextLeaf
 * goes down into visible child branches and back up through two stacks that are pushed and popped
 * together. ResetCursor puts the walk back at the start branch, and CopyWalkStateFrom copies every
 * position so a clone goes on where its source stands.
 */
#include "opcserver/runtime/QELEnumNode.h"

#include "opcserver/runtime/QELBranchBase.h"
#include "platform/InvalidArgException.h"

CQELEnumNode::CQELEnumNode() = default;

CQELEnumNode::~CQELEnumNode() = default;

void CQELEnumNode::SetMode(int mode)
{
    // A mode outside 1 to 3 raises and keeps the old one; the cursor is not reset, so its
    // positions carry over to the new mode.
    EnsureArgument(mode >= ModeFlat && mode <= ModeBranches);
    m_mode = mode;
}

void CQELEnumNode::SetBranch(CQELBranchBase* branch)
{
    // SetParent runs only for a different branch.
    if (branch != GetParent())
        SetParent(branch);
    ResetCursor();
}

void CQELEnumNode::ResetCursor()
{
    // The two stacks always change together, so unequal sizes mean a broken walk; this is checked
    // before anything is cleared.
    EnsureArgument(m_positionStack.size() == m_branchStack.size());
    m_leafState = WalkNotStarted;
    m_leafPosition = nullptr;
    m_branchState = WalkNotStarted;
    m_branchPosition = nullptr;
    // The walk restarts at the start branch; with none set, the first step raises.
    m_current = GetParent();
    m_positionStack.clear();
    m_branchStack.clear();
}

void CQELEnumNode::CopyWalkStateFrom(const CQELEnumNode& source)
{
    m_leafState = source.m_leafState;
    m_leafPosition = source.m_leafPosition;
    m_branchState = source.m_branchState;
    m_branchPosition = source.m_branchPosition;
    m_current = source.m_current;
    m_positionStack = source.m_positionStack;
    m_branchStack = source.m_branchStack;
}

bool CQELEnumNode::StepBranchWalk(CQELBranchBase*& branch)
{
    EnsureArgument(m_current != nullptr && m_branchState != WalkEnded);
    // The first step starts the collection walk and each later one advances the stored position.
    const bool found = m_branchState == WalkNotStarted ? m_current->GetFirstBranch(m_branchPosition, branch)
                                                       : m_current->GetNextBranch(m_branchPosition, branch);
    m_branchState = found ? Walking : WalkEnded;
    return found;
}

bool CQELEnumNode::StepLeafWalk(CQELLeafBase*& leaf)
{
    EnsureArgument(m_current != nullptr && m_leafState != WalkEnded);
    const bool found = m_leafState == WalkNotStarted ? m_current->GetFirstLeaf(m_leafPosition, leaf)
                                                     : m_current->GetNextLeaf(m_leafPosition, leaf);
    m_leafState = found ? Walking : WalkEnded;
    return found;
}

bool CQELEnumNode::NextBranch(CQELBranchBase*& branch)
{
    EnsureArgument(m_mode == ModeBranches);
    return StepBranchWalk(branch);
}

bool CQELEnumNode::NextLeaf(CQELLeafBase*& leaf)
{
    EnsureArgument(m_mode == ModeFlat || m_mode == ModeLeaves);
    if (m_mode == ModeLeaves)
        return StepLeafWalk(leaf);
    for (;;)
    {
        // An ended leaf walk is skipped, since stepping it again would raise.
        if (m_leafState != WalkEnded && StepLeafWalk(leaf))
            return true;
        // The current branch's leaves are done: on to its next visible child branch.
        CQELBranchBase* child = nullptr;
        if (m_branchState != WalkEnded && StepBranchWalk(child))
        {
            // A child that is not browsed into is passed over, and the loop goes on with its next
            // sibling.
            if (m_current->ShouldBrowseInto(child))
            {
                // The parent and its branch position are saved so the walk can come back up and go
                // on after this child.
                m_positionStack.push_back(m_branchPosition);
                m_branchStack.push_back(m_current);
                m_current = child;
                m_leafState = WalkNotStarted;
                m_leafPosition = nullptr;
                m_branchState = WalkNotStarted;
                m_branchPosition = nullptr;
            }
            continue;
        }
        // An empty stack means the start branch itself has no leaf or branch left.
        if (m_branchStack.empty())
            return false;
        // Back to the parent, whose branch walk goes on after the child just left.
        m_current = m_branchStack.back();
        m_branchPosition = m_positionStack.back();
        m_branchStack.pop_back();
        m_positionStack.pop_back();
        // The parent's leaves all came before its branches, so its leaf walk stays ended and its
        // branch walk resumes from the restored position. Example: start A with leaf a1 and
        // visible child B with leaf b1 gives a1, then b1, then back at A with nothing left, false.
        m_leafState = WalkEnded;
        m_branchState = Walking;
    }
}
