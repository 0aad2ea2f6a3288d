/*
 * Copies an ID list by appending the other's IDs in their order.
 */
#include "opcserver/base/events/OPCEAIDList.h"

COPCEAIDList::COPCEAIDList(const COPCEAIDList& other) : CObject(other), CList<DWORD, DWORD>(BlockSize)
{
    AddTail(&other);
}

void COPCEAIDList::Assign(const COPCEAIDList& other)
{
    if (&other == this)
        return;
    RemoveAll();
    AddTail(&other);
}
