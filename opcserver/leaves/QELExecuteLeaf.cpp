/*
 * Runs its action by calling Perform on the target, which the constructor requires to be non-NULL.
 */
#include "opcserver/leaves/QELExecuteLeaf.h"

#include "platform/InvalidArgException.h"

CQELExecuteLeaf::CQELExecuteLeaf(LPCSTR name, CPerformable* target) : CQELActionLeaf(name), m_target(target)
{
    EnsureArgument(target != nullptr);
}

void CQELExecuteLeaf::RunAction()
{
    m_target->Perform();
}
