// Children in an array kept in ascending name order: lookups bisect, walks go in name
// order. An append leaves the array unsorted until the next lookup, walk or removal
// sorts it; that late sort runs under a lock, since client threads may walk the tree
// concurrently.
#pragma once

#include "opcserver/runtime/QELNodeCollection.h"
#include "platform/Array.h"

#include <atomic>

class CQELNodeSortedArray : public CQELNodeCollection
{
public:
    CQELNodeSortedArray();

    // With append, or when unsorted: at the end, and the array counts as unsorted.
    // Otherwise inserted at its place by bisection, before a node of the same name.
    void Add(CQELNodeBase* node, bool append) override;
    bool Find(LPCSTR name, CQELNodeBase*& node) override;
    bool GetFirst(POSITION& position, CQELNodeBase*& node) override;
    bool GetNext(POSITION& position, CQELNodeBase*& node) override;
    INT_PTR GetCount() const override;
    void RemoveAll() override;
    // The node of that name must exist; later nodes move down by one.
    void Remove(LPCSTR name, bool flag) override;

    bool IsSorted() const noexcept { return m_sorted.load(std::memory_order_acquire); }

private:
    void EnsureSorted();
    // Index of a node of that name, -1 when there is none; the array must be sorted.
    INT_PTR IndexOf(LPCSTR name) const;

    CArray<CQELNodeBase*, CQELNodeBase*> m_nodes;
    std::atomic<bool> m_sorted{true};
};
