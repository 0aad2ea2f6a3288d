// The root of an address space: an unnamed branch that owns the access-path list of
// the tree (empty in this server).
#pragma once

#include "opcserver/runtime/QELBranchBase.h"
#include "platform/StringList.h"

class CQELRootBase : public virtual CQELBranchBase
{
public:
    CQELRootBase();
    ~CQELRootBase() override;

private:
    CStringList m_accessPaths;
};
