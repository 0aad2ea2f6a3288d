// The root the component builds: a root whose name and browse name are empty.
#pragma once

#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELRootBase.h"

class CQELRoot : public CQELRootBase, public CQELBranch
{
public:
    CQELRoot();
    ~CQELRoot() override;
};
