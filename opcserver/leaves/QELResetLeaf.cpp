/*
 * Runs its action by calling Reset on the target, which the constructor requires to be non-NULL.
 */
#include "opcserver/leaves/QELResetLeaf.h"

#include "platform/InvalidArgException.h"

CQELResetLeaf::CQELResetLeaf(LPCSTR name, CResetable* target) : CQELActionLeaf(name), m_target(target)
{
    EnsureArgument(target != nullptr);
}

void CQELResetLeaf::RunAction()
{
    m_target->Reset();
}
