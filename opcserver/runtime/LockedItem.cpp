/*
 * The item lock is released in the destructor only after a successful LockItem, which keeps each
 * lock and unlock paired.
 */
#include "opcserver/runtime/LockedItem.h"

#include "opcserver/runtime/AbstractGroup.h"

CLockedItem::CLockedItem(CAbstractGroup& group, DWORD itemHandle) : m_group(group)
{
    if (!m_group.LockItem(itemHandle, m_item))
        m_item = nullptr;
}

CLockedItem::~CLockedItem()
{
    if (m_item != nullptr)
        m_group.UnlockItem(m_item);
}
