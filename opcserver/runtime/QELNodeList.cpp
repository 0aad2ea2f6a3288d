/*
 * Keeps one branch's children in a list in insertion order, with lookups and removal by exact name
 * walking from the head. Removed nodes go to the owner's UnlinkChild through Drop.
 */
#include "opcserver/runtime/QELNodeList.h"

#include "opcserver/runtime/QELNodeBase.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr INT_PTR NodeListBlockSize = 10;
}

CQELNodeList::CQELNodeList() : m_nodes(NodeListBlockSize)
{
}

void CQELNodeList::Add(CQELNodeBase* node, bool append)
{
    (void)append;
    // Duplicates are kept; Find and Remove then reach only the first of them.
    m_nodes.AddTail(Checked(node));
}

bool CQELNodeList::Find(LPCSTR name, CQELNodeBase*& node)
{
    EnsureArgument(name != nullptr);
    for (POSITION position = m_nodes.GetHeadPosition(); position != nullptr;)
    {
        CQELNodeBase* candidate = Checked(m_nodes.GetNext(position));
        if (candidate->GetName() == name)
        {
            node = candidate;
            return true;
        }
    }
    return false;
}

bool CQELNodeList::GetFirst(POSITION& position, CQELNodeBase*& node)
{
    position = m_nodes.GetHeadPosition();
    return GetNext(position, node);
}

bool CQELNodeList::GetNext(POSITION& position, CQELNodeBase*& node)
{
    if (position == nullptr)
        return false;
    node = Checked(m_nodes.GetNext(position));
    return true;
}

INT_PTR CQELNodeList::GetCount() const
{
    return m_nodes.GetCount();
}

void CQELNodeList::RemoveAll()
{
    // Each node leaves the list before Drop, so the list no longer holds it when the owner unlinks
    // or deletes it.
    while (!m_nodes.IsEmpty())
        Drop(m_nodes.RemoveHead());
}

void CQELNodeList::Remove(LPCSTR name, bool flag)
{
    (void)flag;
    EnsureArgument(name != nullptr);
    for (POSITION position = m_nodes.GetHeadPosition(); position != nullptr;)
    {
        // The position is saved before GetNext advances it, because RemoveAt needs the matched
        // node's own position.
        const POSITION current = position;
        CQELNodeBase* candidate = Checked(m_nodes.GetNext(position));
        if (candidate->GetName() == name)
        {
            m_nodes.RemoveAt(current);
            Drop(candidate);
            return;
        }
    }
}
