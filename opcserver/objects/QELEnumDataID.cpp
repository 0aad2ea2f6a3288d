#include "opcserver/objects/QELEnumDataID.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "opcserver/objects/StringEnumSteps.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/ExceptionBarrier.h"
#include "platform/InvalidArgException.h"

CQELEnumDataID::CQELEnumDataID() = default;

CQELEnumDataID::~CQELEnumDataID() = default;

void CQELEnumDataID::ResetCursor()
{
    CQELEnumNode::ResetCursor();
    m_ended = false;
}

bool CQELEnumDataID::AcceptLeaf(CQELLeafBase*)
{
    return true;
}

bool CQELEnumDataID::AcceptName(const CString& text)
{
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
        if (!start->ShouldBrowseInto(candidate))
            continue;
        text = GetMode() == ModeFlat ? candidate->GetItemID(m_lcid) : candidate->GetBrowseName(m_lcid);
        if (!AcceptName(text))
            continue;
        if (leaf != nullptr && !AcceptLeaf(leaf))
            continue;
        return true;
    }
}

HRESULT CQELEnumDataID::NextUnguarded(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    ObjectLock lock(this);
    CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
    if (pceltFetched != nullptr)
        *pceltFetched = 0;
    if (rgelt == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);
    return NextStrings(celt, rgelt, pceltFetched, m_ended, [&](CString& text) { return FetchNext(text); });
}

STDMETHODIMP CQELEnumDataID::Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (pceltFetched != nullptr)
            *pceltFetched = 0;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        return NextUnguarded(celt, rgelt, pceltFetched);
    });
}

STDMETHODIMP CQELEnumDataID::Skip(ULONG celt)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        return SkipStrings(celt, m_ended, [&](CString& text) { return FetchNext(text); });
    });
}

STDMETHODIMP CQELEnumDataID::Reset()
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        ResetCursor();
        return S_OK;
    });
}

STDMETHODIMP CQELEnumDataID::Clone(IEnumString** ppenum)
{
    return ExceptionBarrier([&]() -> HRESULT {
        CQELTreeReadAccess tree;
        if (ppenum == nullptr)
            return CHECK_HRESULT(E_INVALIDARG);
        *ppenum = nullptr;
        if (!tree.IsCurrent(m_generation))
            return E_FAIL;
        ObjectLock lock(this);
        CLocalThreadPriority priority(THREAD_PRIORITY_LOWEST);
        return CHECK_HRESULT(CreateClone(ppenum));
    });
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
    target.m_generation = m_generation;
    target.SetBranch(GetBranch());
    target.CopyWalkStateFrom(*this);
    target.m_ended = m_ended;
}
