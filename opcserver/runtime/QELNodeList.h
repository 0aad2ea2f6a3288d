// Children in the class library's list, in the order they were added. Lookups walk
// from the head.
#pragma once

#include "opcserver/runtime/QELNodeCollection.h"
#include "platform/List.h"

class CQELNodeList : public CQELNodeCollection
{
public:
    CQELNodeList();

    // Appends at the tail; no test for duplicates; the flag is not used.
    void Add(CQELNodeBase* node, bool append) override;
    // The first node of that name from the head.
    bool Find(LPCSTR name, CQELNodeBase*& node) override;
    bool GetFirst(POSITION& position, CQELNodeBase*& node) override;
    bool GetNext(POSITION& position, CQELNodeBase*& node) override;
    INT_PTR GetCount() const override;
    void RemoveAll() override;
    // The first node of that name; nothing happens when there is none.
    void Remove(LPCSTR name, bool flag) override;

private:
    CList<CQELNodeBase*, CQELNodeBase*> m_nodes;
};
