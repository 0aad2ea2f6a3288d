// What every node of the address space has in common: its name, its links to the
// parent branch, to the address space and to the component, the visible and simulated
// flags, the access paths and its full item ID. A branch sets and clears the links when
// it adds and removes a node; setting the component link attaches the node
// (OnAttached), clearing it detaches the node (OnDetached).
// No lock: the tree is built before clients connect and only read afterwards.
#pragma once

#include "foundation/mixins/Named.h"
#include "platform/Containable.h"
#include "platform/Parented.h"
#include "platform/String.h"

#include <windows.h>

class CQELAddressSpace;
class CQELBranchBase;
class CQELComponentBase;
class CStringList;

class CQELNodeBase : public CNamed,
                     public CParented<CQELBranchBase, CQELBranchBase*>,
                     public CContainable<CQELAddressSpace>,
                     public virtual CObject
{
public:
    // NULL gives the empty name. The name must not change while the node is a child
    // of a branch: the branch's collections key on it.
    explicit CQELNodeBase(LPCSTR name);
    CQELNodeBase(const CQELNodeBase&) = delete;
    CQELNodeBase& operator=(const CQELNodeBase&) = delete;
    // Touches neither parent, children nor links: the branch unlinks before deleting.
    ~CQELNodeBase() override;

    CQELAddressSpace* GetAddressSpace() const noexcept { return GetContainer(); }
    CQELComponentBase* GetComponent() const noexcept { return m_component; }
    // A different link is stored and OnContainmentChanged (old link) runs.
    void SetComponent(CQELComponentBase* component);

    bool IsVisible() const noexcept { return m_visible; }
    void SetVisible(bool visible) noexcept { m_visible = visible; }
    // This node's own flag; IsSimulated also asks the ancestors.
    bool GetSimulatedFlag() const noexcept { return m_simulated; }
    void SetSimulated(bool simulated) noexcept { m_simulated = simulated; }
    bool IsSimulated() const;

    // The access paths of the nearest node, itself first, that has a list; NULL when
    // none has one.
    const CStringList* GetAccessPaths() const;
    // Appends to the node's own list, which it must have (only the root has one).
    void AddAccessPath(LPCSTR path);

    // The parent's separator, the empty text without a parent.
    CString GetParentSeparator() const;
    // 0 without a parent, else the parent's depth plus one.
    int GetDepth() const;

    // Node operations, in slot order.
    virtual void OnContainmentChanged(CQELComponentBase* oldComponent);
    virtual void OnParentChanged();
    virtual void OnNodeChanged();
    virtual bool DeleteWhenRemoved();
    virtual CString GetBrowseName(LCID lcid);
    // The full item ID: the parent's item ID, the parent's own separator and this
    // node's escaped browse name. Requires the node to be in an address space; a node
    // below the root whose ID comes out empty raises the invalid-argument exception.
    virtual CString GetItemID(LCID lcid);
    virtual bool IsBranch();
    virtual bool IsLeaf();
    virtual void OnAttached();
    virtual void OnDetached();

    // The parent link's hook hands a change on to the node's own hook.
    void OnParentChanged(CQELBranchBase* oldParent, bool flag) override;

protected:
    // The root points this at its own list; the node does not own it.
    void SetAccessPathList(CStringList* list) noexcept { m_accessPaths = list; }

private:
    CQELComponentBase* m_component = nullptr;
    bool m_visible = true;
    bool m_simulated = false;
    CStringList* m_accessPaths = nullptr;
};
