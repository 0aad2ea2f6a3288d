/*
 * Holds each child twice, in a map that answers Find and GetCount and in a sorted array that
 * answers GetFirst and GetNext; Add and Remove change both, in the same order, so the two stay in
 * step.
 */
#include "opcserver/runtime/QELNodeMapAndSortedArray.h"

#include "opcserver/runtime/QELNodeBase.h"
#include "platform/InvalidArgException.h"

CQELNodeMapAndSortedArray::CQELNodeMapAndSortedArray() : m_map(true)
{
}

void CQELNodeMapAndSortedArray::SetOwner(CQELBranchBase* owner)
{
    CQELNodeCollection::SetOwner(owner);
    m_map.SetOwner(owner);
    m_array.SetOwner(owner);
}

void CQELNodeMapAndSortedArray::Add(CQELNodeBase* node, bool append)
{
    m_map.Add(node, append);
    m_array.Add(node, append);
}

bool CQELNodeMapAndSortedArray::Find(LPCSTR name, CQELNodeBase*& node)
{
    return m_map.Find(name, node);
}

bool CQELNodeMapAndSortedArray::GetFirst(POSITION& position, CQELNodeBase*& node)
{
    return m_array.GetFirst(position, node);
}

bool CQELNodeMapAndSortedArray::GetNext(POSITION& position, CQELNodeBase*& node)
{
    return m_array.GetNext(position, node);
}

INT_PTR CQELNodeMapAndSortedArray::GetCount() const
{
    return m_map.GetCount();
}

void CQELNodeMapAndSortedArray::RemoveAll()
{
    m_map.Forget();
    m_array.RemoveAll();
}

void CQELNodeMapAndSortedArray::Remove(LPCSTR name, bool flag)
{
    // The map only detaches its entry; the node is dropped once, by the array's Remove below.
    m_map.Detach(name);
    m_array.Remove(name, flag);
}
