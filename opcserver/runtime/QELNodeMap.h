// Children in the class library's hash map from name to node. As kind 0 of
// NodeCollectionType it keeps the map's fixed 17 buckets, and walks follow the map's
// internal order. Inside the combined kind the table grows with the count, so that
// lookups stay flat however many children a branch has.
#pragma once

#include "opcserver/runtime/QELNodeCollection.h"
#include "platform/Map.h"
#include "platform/String.h"

class CQELNodeMap : public CQELNodeCollection
{
public:
    explicit CQELNodeMap(bool growTable = false);

    // An entry of the same name is replaced without being unlinked (callers test for
    // an existing child first). The append flag is not used.
    void Add(CQELNodeBase* node, bool append) override;
    bool Find(LPCSTR name, CQELNodeBase*& node) override;
    bool GetFirst(POSITION& position, CQELNodeBase*& node) override;
    bool GetNext(POSITION& position, CQELNodeBase*& node) override;
    INT_PTR GetCount() const override;
    void RemoveAll() override;
    // The entry must exist and its node must still bear the name.
    void Remove(LPCSTR name, bool flag) override;

    // Removes the entry of that name (same checks as Remove) without handing the node
    // to the owner, and returns the node.
    CQELNodeBase* Detach(LPCSTR name);
    // Forgets every entry without handing any node to the owner.
    void Forget() noexcept;

private:
    using CNameToNode = CMap<CString, LPCSTR, CQELNodeBase*, CQELNodeBase*>;

    void GrowIfCrowded();
    static CQELNodeBase* CheckedEntry(const CString& key, CQELNodeBase* node);

    CNameToNode m_nodes;
    const bool m_growTable;
};
