// Mix-in holding a pointer to the containing object of type T (not owned), with three
// overridable hooks that do nothing here. SetContainer runs them in the linking
// order; code that must order them differently stores with StoreContainer and calls
// the hooks itself.
#pragma once

#include "platform/Object.h"

template <class T>
class CContainable : public virtual CObject
{
public:
    T* GetContainer() const noexcept { return m_container; }

    // A different container is stored and announced: a non-NULL one is stored and then
    // OnContainerSet runs; a NULL one is stored after OnContainerRemoving; either way
    // OnContainerChanged (old container) follows.
    void SetContainer(T* container)
    {
        if (container == m_container)
            return;
        T* const oldContainer = m_container;
        if (container == nullptr)
        {
            OnContainerRemoving();
            m_container = nullptr;
        }
        else
        {
            m_container = container;
            OnContainerSet();
        }
        OnContainerChanged(oldContainer);
    }

    // Stores the pointer without running any hook.
    void StoreContainer(T* container) noexcept { m_container = container; }

    // Hooks, in slot order.
    virtual void OnContainerSet() {}
    virtual void OnContainerRemoving() {}
    virtual void OnContainerChanged(T* oldContainer) { (void)oldContainer; }

protected:
    explicit CContainable(T* container = nullptr) noexcept : m_container(container) {}
    ~CContainable() override = default;

private:
    T* m_container;
};
