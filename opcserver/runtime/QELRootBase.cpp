/*
 * Registers the root's own access-path list with the branch base and unregisters it before the
 * list member is destroyed.
 */
#include "opcserver/runtime/QELRootBase.h"

namespace
{
constexpr INT_PTR AccessPathBlockSize = 10;
}

CQELRootBase::CQELRootBase() : CQELBranchBase(""), m_accessPaths(AccessPathBlockSize)
{
    SetAccessPathList(&m_accessPaths);
}

CQELRootBase::~CQELRootBase()
{
    SetAccessPathList(nullptr);
}
