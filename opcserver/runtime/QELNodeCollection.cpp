/*
 * Gives collections a checked way to hand departing nodes to the owning branch and to reject NULL
 * entries.
 */
#include "opcserver/runtime/QELNodeCollection.h"

#include "opcserver/runtime/QELBranchBase.h"
#include "platform/InvalidArgException.h"

void CQELNodeCollection::Drop(CQELNodeBase* node)
{
    EnsureArgument(m_owner != nullptr);
    m_owner->UnlinkChild(Checked(node));
}

CQELNodeBase* CQELNodeCollection::Checked(CQELNodeBase* node)
{
    EnsureArgument(node != nullptr);
    return node;
}
