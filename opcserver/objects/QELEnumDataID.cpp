/*
 * A fetch walks the base enumerator's branches or leaves, depending on the mode, and skips
 * candidates the start branch won't browse into, names the filter rejects, or leaves AcceptLeaf
 * refuses. Flat mode yields item IDs; the other modes yield browse names. A clone copies settings,
 * walk state and guard state, so it resumes where the original stands.
 */
#include "opcserver/objects/QELEnumDataID.h"

#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "platform/InvalidArgException.h"

CQELEnumDataID::CQELEnumDataID() = default;

CQELEnumDataID::~CQELEnumDataID() = default;

void CQELEnumDataID::ResetCursor()
{
    CQELEnumNode::ResetCursor();
    CQELGuardedEnumString::ResetCursor();
}

bool CQELEnumDataID::AcceptLeaf(CQELLeafBase*)
{
    // Every leaf passes here; as a virtual slot it lets a subclass narrow the leaves.
    return true;
}

bool CQELEnumDataID::AcceptName(const CString& text)
{
    // An empty filter accepts every name without the address space, which is required only when a
    // filter is set.
    if (m_nameFilter.IsEmpty())
        return true;
    EnsureArgument(m_addressSpace != nullptr);
    return m_addressSpace->MatchFilter(text, m_nameFilter);
}

bool CQELEnumDataID::FetchNext(CString& text)
{
    CQELBranchBase* start = GetBranch();
    EnsureArgument(start != nullptr);
    for (;;)
    {
        CQELNodeBase* candidate = nullptr;
        CQELLeafBase* leaf = nullptr;
        if (GetMode() == ModeBranches)
        {
            CQELBranchBase* branch = nullptr;
            if (!NextBranch(branch))
                return false;
            candidate = branch;
        }
        else
        {
            if (!NextLeaf(leaf))
                return false;
            candidate = leaf;
        }
        // A skipped candidate moves on to the next one instead of ending the walk, so only running
        // out of nodes returns false.
        if (!start->ShouldBrowseInto(candidate))
            continue;
        text = GetMode() == ModeFlat ? candidate->GetItemID(m_lcid) : candidate->GetBrowseName(m_lcid);
        if (!AcceptName(text))
            continue;
        // The leaf stays NULL in branch mode, so AcceptLeaf is asked only about leaves, and only
        // after the name filter has passed.
        if (leaf != nullptr && !AcceptLeaf(leaf))
            continue;
        return true;
    }
}

HRESULT CQELEnumDataID::CreateClone(IEnumString** clone)
{
    return CreateCloneOf<CQELEnumDataID>(clone);
}

void CQELEnumDataID::CopySettingsTo(CQELEnumDataID& target)
{
    target.SetMode(GetMode());
    target.m_nameFilter = m_nameFilter;
    target.m_addressSpace = m_addressSpace;
    target.m_lcid = m_lcid;
    target.SetBranch(GetBranch());
    target.CopyWalkStateFrom(*this);
    CopyGuardStateTo(target);
}
