// The children of one kind (branches or leaves) of one branch. The owning branch
// creates it and is the only caller. Every node the collection drops goes to the
// owner's UnlinkChild, which unlinks it and may delete it. Names are compared exactly
// and case-sensitively, byte by byte (unsigned).
#pragma once

#include "platform/Object.h"
#include "platform/Position.h"

#include <windows.h>

class CQELBranchBase;
class CQELNodeBase;

class CQELNodeCollection : public virtual CObject
{
public:
    CQELNodeCollection() = default;
    CQELNodeCollection(const CQELNodeCollection&) = delete;
    CQELNodeCollection& operator=(const CQELNodeCollection&) = delete;
    ~CQELNodeCollection() override = default;

    CQELBranchBase* GetOwner() const noexcept { return m_owner; }
    virtual void SetOwner(CQELBranchBase* owner) { m_owner = owner; }

    // Operations, in slot order. A returned node is never NULL. The position is
    // opaque to the caller, who holds it from GetFirst to GetNext; false means no
    // (further) node.
    virtual void Add(CQELNodeBase* node, bool append) = 0;
    virtual bool Find(LPCSTR name, CQELNodeBase*& node) = 0;
    virtual bool GetFirst(POSITION& position, CQELNodeBase*& node) = 0;
    virtual bool GetNext(POSITION& position, CQELNodeBase*& node) = 0;
    virtual INT_PTR GetCount() const = 0;
    virtual void RemoveAll() = 0;
    virtual void Remove(LPCSTR name, bool flag) = 0;

protected:
    // Hands a node that left the collection to the owner.
    void Drop(CQELNodeBase* node);
    // The node, or the invalid-argument exception for a NULL entry.
    static CQELNodeBase* Checked(CQELNodeBase* node);

private:
    CQELBranchBase* m_owner = nullptr;
};
