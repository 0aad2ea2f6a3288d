/*
 * Builds the empty-named root; as the most derived class it initializes the virtual CQELBranchBase
 * itself.
 */
#include "opcserver/runtime/QELRoot.h"

CQELRoot::CQELRoot() : CQELBranchBase(""), CQELRootBase(), CQELBranch("")
{
}

CQELRoot::~CQELRoot() = default;
