/*
 * Looks up items in the process-wide item-handle map; an item owned by another group counts as not
 * found.
 */
#include "opcserver/runtime/AbstractGroup.h"

#include "opcserver/runtime/AbstractItem.h"
#include "opcserver/runtime/ProcessHandleMaps.h"

bool CAbstractGroup::LockItem(DWORD itemHandle, CAbstractItem*& item)
{
    return GetItemHandleMap().LockObject(itemHandle, item,
                                         [this](CAbstractItem* const& found) { return found->GetGroup() == this; });
}

void CAbstractGroup::UnlockItem(CAbstractItem*& item)
{
    GetItemHandleMap().UnlockObject(item);
}
