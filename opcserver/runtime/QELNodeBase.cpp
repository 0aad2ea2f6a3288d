/*
 * Implements the behaviour shared by every address-space node: inherited settings, depth, item ID
 * building, and the default hooks that derived nodes override. Simulation and access paths are
 * looked up by walking the parent chain from the node itself. Setting a new component link runs
 * OnContainmentChanged, which calls OnAttached or OnDetached depending on whether the new link is
 * NULL.
 */
#include "opcserver/runtime/QELNodeBase.h"

#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "platform/InvalidArgException.h"
#include "platform/StringList.h"

CQELNodeBase::CQELNodeBase(LPCSTR name) : CNamed(name)
{
}

CQELNodeBase::~CQELNodeBase() = default;

void CQELNodeBase::SetComponent(CQELComponentBase* component)
{
    // Setting the same link again does nothing, so the attach and detach hooks run once for each
    // real change.
    if (component == m_component)
        return;
    CQELComponentBase* const oldComponent = m_component;
    m_component = component;
    OnContainmentChanged(oldComponent);
}

bool CQELNodeBase::IsSimulated() const
{
    for (const CQELNodeBase* node = this; node != nullptr; node = node->GetParent())
        if (node->m_simulated)
            return true;
    return false;
}

const CStringList* CQELNodeBase::GetAccessPaths() const
{
    for (const CQELNodeBase* node = this; node != nullptr; node = node->GetParent())
        if (node->m_accessPaths != nullptr)
            return node->m_accessPaths;
    return nullptr;
}

void CQELNodeBase::AddAccessPath(LPCSTR path)
{
    EnsureArgument(m_accessPaths != nullptr);
    m_accessPaths->AddTail(CString(path));
}

CString CQELNodeBase::GetParentSeparator() const
{
    CQELBranchBase* parent = GetParent();
    return parent != nullptr ? parent->GetSeparator() : CString();
}

int CQELNodeBase::GetDepth() const
{
    int depth = 0;
    // Counts the ancestors: a child of the root gives 1, and its child gives 2.
    for (const CQELNodeBase* node = GetParent(); node != nullptr; node = node->GetParent())
        ++depth;
    return depth;
}

void CQELNodeBase::OnContainmentChanged(CQELComponentBase* oldComponent)
{
    (void)oldComponent;
    if (m_component != nullptr)
        OnAttached();
    else
        OnDetached();
}

void CQELNodeBase::OnParentChanged()
{
}

void CQELNodeBase::OnNodeChanged()
{
}

bool CQELNodeBase::DeleteWhenRemoved()
{
    return true;
}

CString CQELNodeBase::GetBrowseName(LCID lcid)
{
    (void)lcid;
    return GetName();
}

CString CQELNodeBase::GetItemID(LCID lcid)
{
    CQELAddressSpace* addressSpace = GetAddressSpace();
    EnsureArgument(addressSpace != nullptr);
    CString prefix;
    CQELBranchBase* parent = GetParent();
    if (parent != nullptr)
        prefix = parent->GetItemID(lcid) + parent->GetParentSeparator();
    CString itemID;
    addressSpace->MakeItemID(itemID, prefix, GetParentSeparator(), GetBrowseName(lcid));
    // Only the root may have the empty ID: no client could name another node by it.
    EnsureArgument(parent == nullptr || !itemID.IsEmpty());
    return itemID;
}

bool CQELNodeBase::IsBranch()
{
    return false;
}

bool CQELNodeBase::IsLeaf()
{
    return false;
}

void CQELNodeBase::OnAttached()
{
}

void CQELNodeBase::OnDetached()
{
}

void CQELNodeBase::OnParentChanged(CQELBranchBase* oldParent, bool flag)
{
    (void)oldParent;
    (void)flag;
    // Forwards the parent link's notification to the no-argument hook that derived nodes override.
    OnParentChanged();
}
