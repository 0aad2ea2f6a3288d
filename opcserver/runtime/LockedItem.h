// Scoped hold of an item looked up within its group (CAbstractGroup::LockItem): the
// item-handle map's lock stays held from a successful lookup to the end of the scope,
// also when a step in between throws.
#pragma once

#include <windows.h>

class CAbstractGroup;
class CAbstractItem;

class CLockedItem
{
public:
    CLockedItem(CAbstractGroup& group, DWORD itemHandle);
    ~CLockedItem();
    CLockedItem(const CLockedItem&) = delete;
    CLockedItem& operator=(const CLockedItem&) = delete;

    explicit operator bool() const noexcept { return m_item != nullptr; }
    CAbstractItem* Get() const noexcept { return m_item; }

private:
    CAbstractGroup& m_group;
    CAbstractItem* m_item = nullptr;
};
