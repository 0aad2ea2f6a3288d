/*
 * Keeps one branch's children in a name-keyed hash map, optionally growing the table as children
 * are added. Remove and RemoveAll hand nodes to the owner through Drop, while Detach and Forget
 * take entries out without telling the owner. Every entry that is read is checked to be non-NULL
 * and still named as its key.
 */
#include "opcserver/runtime/QELNodeMap.h"

#include "opcserver/runtime/QELNodeBase.h"
#include "platform/InvalidArgException.h"

namespace
{
// The combined kind grows its table fourfold once it holds more than this many
// entries per bucket, keeping chains short.
constexpr INT_PTR MaxEntriesPerBucket = 2;
constexpr UINT TableGrowthFactor = 4;
constexpr INT_PTR NodeMapBlockSize = 10;
}

CQELNodeMap::CQELNodeMap(bool growTable) : m_nodes(NodeMapBlockSize), m_growTable(growTable)
{
}

void CQELNodeMap::Add(CQELNodeBase* node, bool append)
{
    (void)append;
    Checked(node);
    m_nodes.SetAt(node->GetName(), node);
    GrowIfCrowded();
}

bool CQELNodeMap::Find(LPCSTR name, CQELNodeBase*& node)
{
    EnsureArgument(name != nullptr);
    CQELNodeBase* found = nullptr;
    if (!m_nodes.Lookup(name, found))
        return false;
    node = Checked(found);
    return true;
}

bool CQELNodeMap::GetFirst(POSITION& position, CQELNodeBase*& node)
{
    position = m_nodes.GetStartPosition();
    return GetNext(position, node);
}

bool CQELNodeMap::GetNext(POSITION& position, CQELNodeBase*& node)
{
    if (position == nullptr)
        return false;
    CString key;
    CQELNodeBase* entry = nullptr;
    // GetNextAssoc moves the position to the next entry, or to NULL after the last, before the
    // entry's checks run.
    m_nodes.GetNextAssoc(position, key, entry);
    node = CheckedEntry(key, entry);
    return true;
}

INT_PTR CQELNodeMap::GetCount() const
{
    return m_nodes.GetCount();
}

void CQELNodeMap::RemoveAll()
{
    while (m_nodes.GetCount() > 0)
    {
        // The key is copied before RemoveKey because the removal frees the pair; RemoveKey must
        // succeed, or the count would never fall and the loop would not end.
        const CNameToNode::CPair* first = m_nodes.PGetFirstAssoc();
        const CString key = first->key;
        CQELNodeBase* node = CheckedEntry(key, first->value);
        EnsureArgument(m_nodes.RemoveKey(key) != FALSE);
        Drop(node);
    }
}

void CQELNodeMap::Remove(LPCSTR name, bool flag)
{
    (void)flag;
    Drop(Detach(name));
}

CQELNodeBase* CQELNodeMap::Detach(LPCSTR name)
{
    EnsureArgument(name != nullptr);
    const CNameToNode::CPair* entry = m_nodes.PLookup(name);
    EnsureArgument(entry != nullptr);
    // The node is taken out before RemoveKey frees the entry that holds it.
    CQELNodeBase* node = CheckedEntry(entry->key, entry->value);
    m_nodes.RemoveKey(name);
    return node;
}

void CQELNodeMap::Forget() noexcept
{
    m_nodes.RemoveAll();
}

void CQELNodeMap::GrowIfCrowded()
{
    if (!m_growTable)
        return;
    const UINT buckets = m_nodes.GetHashTableSize();
    // With 17 buckets, adding the 35th entry (35 > 2 * 17) calls InitHashTable with 17 * 4 + 1 =
    // 69.
    if (m_nodes.GetCount() > MaxEntriesPerBucket * static_cast<INT_PTR>(buckets))
        m_nodes.InitHashTable(buckets * TableGrowthFactor + 1);
}

CQELNodeBase* CQELNodeMap::CheckedEntry(const CString& key, CQELNodeBase* node)
{
    // A renamed child would no longer be found under its name.
    EnsureArgument(node != nullptr && node->GetName() == key);
    return node;
}
