#include "opcserver/runtime/QELBranch.h"

CQELBranch::CQELBranch(LPCSTR name) : CQELBranchBase(name)
{
    // A class deriving from this one may have built the shared branch part with
    // another name; the name given here wins, and the browse name follows it.
    SetName(name);
    m_browseName = GetName();
}

CQELBranch::~CQELBranch() = default;

CString CQELBranch::GetBrowseName(LCID lcid)
{
    (void)lcid;
    return m_browseName;
}

void CQELBranch::OnNameChanged(const CString& oldName)
{
    CQELBranchBase::OnNameChanged(oldName);
    if (m_browseName.IsEmpty() || IsBrowseNameSameAsName())
        m_browseName = GetName();
}
