// The ordinary branch: a branch with its own browse name, which follows its name.
#pragma once

#include "opcserver/runtime/QELBranchBase.h"

class CQELBranch : public virtual CQELBranchBase
{
public:
    explicit CQELBranch(LPCSTR name);
    ~CQELBranch() override;

    CString GetBrowseName(LCID lcid) override;

protected:
    void OnNameChanged(const CString& oldName) override;

private:
    CString m_browseName;
};
