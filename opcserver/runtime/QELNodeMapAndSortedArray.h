// Children held twice: in a hash map for lookups and in a sorted array for walks in
// ascending name order.
#pragma once

#include "opcserver/runtime/QELNodeMap.h"
#include "opcserver/runtime/QELNodeSortedArray.h"

class CQELNodeMapAndSortedArray : public CQELNodeCollection
{
public:
    CQELNodeMapAndSortedArray();

    void SetOwner(CQELBranchBase* owner) override;

    void Add(CQELNodeBase* node, bool append) override;
    bool Find(LPCSTR name, CQELNodeBase*& node) override;
    bool GetFirst(POSITION& position, CQELNodeBase*& node) override;
    bool GetNext(POSITION& position, CQELNodeBase*& node) override;
    INT_PTR GetCount() const override;
    // The map forgets its entries; the array hands each node to the owner once.
    void RemoveAll() override;
    void Remove(LPCSTR name, bool flag) override;

private:
    CQELNodeMap m_map;
    CQELNodeSortedArray m_array;
};
