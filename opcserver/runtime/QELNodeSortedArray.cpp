/*
 * Keeps child pointers in a CArray ordered by name. A plain Add inserts at its place by bisection,
 * while an append goes to the end and clears m_sorted, so Find, GetFirst and Remove first call
 * EnsureSorted, which sorts once under a lock shared by every array. Walk positions are plain
 * indices cast to POSITION: GetFirst starts at 0 and GetNext returns nodes until the index reaches
 * the size.
 */
#include "opcserver/runtime/QELNodeSortedArray.h"

#include "foundation/sync/SynCriticalSection.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/runtime/QELNodeBase.h"
#include "platform/InvalidArgException.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Guards the late sort of every sorted array: it is rare (only after an append), so
// one lock for the process is enough.
CSynCriticalSection& SortLock()
{
    static CSynCriticalSection lock;
    return lock;
}

// <0, 0, >0 as the node's name sorts before, equal to or after name (unsigned bytes).
int CompareNodeName(CQELNodeBase* node, LPCSTR name)
{
    return node->GetName().Compare(name);
}

POSITION IndexToPosition(INT_PTR index) noexcept
{
    // Index 0 yields a null POSITION; GetNext tests the index against the size, so null here is a
    // valid start, not an end.
    return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index));
}

INT_PTR PositionToIndex(POSITION position) noexcept
{
    return static_cast<INT_PTR>(reinterpret_cast<std::uintptr_t>(position));
}
}

CQELNodeSortedArray::CQELNodeSortedArray() = default;

void CQELNodeSortedArray::Add(CQELNodeBase* node, bool append)
{
    Checked(node);
    // Bisection needs sorted contents, so an unsorted array only takes appends until it is sorted
    // again.
    if (append || !IsSorted())
    {
        m_nodes.Add(node);
        m_sorted.store(false, std::memory_order_release);
        return;
    }
    const CString name = node->GetName();
    INT_PTR high = m_nodes.GetSize() - 1;
    INT_PTR low = 0;
    // Empty array: high is -1 and middle is 0 (division truncates toward zero), so the loop is
    // skipped and the node goes in at 0.
    INT_PTR middle = high / 2;
    while (high >= low)
    {
        const int order = name.Compare(Checked(m_nodes[middle])->GetName());
        if (order == 0)
            break;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
        // Example: A, C, E and inserting D: C at 1 moves low to 2, E at 2 moves high to 1, middle
        // stays 2 and D goes in before E.
        middle = low + (high - low) / 2;
    }
    m_nodes.InsertAt(middle, node);
}

bool CQELNodeSortedArray::Find(LPCSTR name, CQELNodeBase*& node)
{
    EnsureArgument(name != nullptr);
    EnsureSorted();
    const INT_PTR index = IndexOf(name);
    if (index < 0)
        return false;
    node = Checked(m_nodes[index]);
    return true;
}

bool CQELNodeSortedArray::GetFirst(POSITION& position, CQELNodeBase*& node)
{
    EnsureSorted();
    position = IndexToPosition(0);
    return GetNext(position, node);
}

bool CQELNodeSortedArray::GetNext(POSITION& position, CQELNodeBase*& node)
{
    const INT_PTR index = PositionToIndex(position);
    if (index >= m_nodes.GetSize())
        return false;
    node = Checked(m_nodes[index]);
    position = IndexToPosition(index + 1);
    return true;
}

INT_PTR CQELNodeSortedArray::GetCount() const
{
    return m_nodes.GetSize();
}

void CQELNodeSortedArray::RemoveAll()
{
    for (INT_PTR index = 0; index < m_nodes.GetSize(); ++index)
    {
        CQELNodeBase* node = m_nodes[index];
        m_nodes[index] = nullptr;
        Drop(node);
    }
    m_nodes.RemoveAll();
    m_sorted.store(true, std::memory_order_release);
}

void CQELNodeSortedArray::Remove(LPCSTR name, bool flag)
{
    (void)flag;
    EnsureArgument(name != nullptr);
    EnsureSorted();
    const INT_PTR index = IndexOf(name);
    // A name that is not present raises the invalid-argument exception.
    EnsureArgument(index >= 0);
    CQELNodeBase* node = m_nodes[index];
    m_nodes.RemoveAt(index);
    Drop(node);
}

void CQELNodeSortedArray::EnsureSorted()
{
    if (IsSorted())
        return;
    CSynCriticalSectionLock lock(&SortLock());
    // Checked again under the lock, since another thread may have sorted while this one waited.
    if (m_sorted.load(std::memory_order_relaxed))
        return;
    // Each entry passes Checked before the comparator dereferences it.
    for (INT_PTR index = 0; index < m_nodes.GetSize(); ++index)
        Checked(m_nodes[index]);
    CQELNodeBase** begin = m_nodes.GetData();
    std::sort(begin, begin + m_nodes.GetSize(), [](CQELNodeBase* left, CQELNodeBase* right) {
        return left->GetName().Compare(right->GetName()) < 0;
    });
    // The release store pairs with the acquire load in IsSorted, so a thread that sees true also
    // sees the sorted order.
    m_sorted.store(true, std::memory_order_release);
}

INT_PTR CQELNodeSortedArray::IndexOf(LPCSTR name) const
{
    INT_PTR low = 0;
    INT_PTR high = m_nodes.GetSize() - 1;
    while (low <= high)
    {
        const INT_PTR middle = low + (high - low) / 2;
        const int order = CompareNodeName(Checked(m_nodes[middle]), name);
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return -1;
}
