// Mix-in holding a pointer to a parent object of type T (not owned), with three
// overridable hooks that do nothing here. SetParent runs them in the linking order;
// code that must order them differently stores with StoreParent and calls the hooks.
#pragma once

#include "platform/Object.h"

template <class T, class PT = T*>
class CParented : public virtual CObject
{
public:
    PT GetParent() const noexcept { return m_parent; }

    // A different parent is stored and announced: a new non-NULL parent is stored,
    // then OnParentChanged (old parent, flag), then OnParentSet; a NULL one is stored
    // after OnParentRemoving, then OnParentChanged (old parent, flag).
    void SetParent(PT parent, bool flag = false)
    {
        if (parent == m_parent)
            return;
        const PT oldParent = m_parent;
        if (parent == nullptr)
        {
            OnParentRemoving();
            m_parent = nullptr;
            OnParentChanged(oldParent, flag);
            return;
        }
        m_parent = parent;
        OnParentChanged(oldParent, flag);
        OnParentSet();
    }

    // Stores the pointer without running any hook.
    void StoreParent(PT parent) noexcept { m_parent = parent; }

    // Hooks, in slot order.
    virtual void OnParentChanged(PT oldParent, bool flag)
    {
        (void)oldParent;
        (void)flag;
    }
    virtual void OnParentSet() {}
    virtual void OnParentRemoving() {}

protected:
    explicit CParented(PT parent = nullptr) noexcept : m_parent(parent) {}
    ~CParented() override = default;

private:
    PT m_parent;
};
