// The attribute IDs an event subscription returns for one category, in order.
#pragma once

#include "platform/List.h"

#include <windows.h>

class COPCEAIDList : public CList<DWORD, DWORD>
{
public:
    static constexpr INT_PTR BlockSize = 10;

    COPCEAIDList() : CList<DWORD, DWORD>(BlockSize) {}
    COPCEAIDList(const COPCEAIDList& other);
    COPCEAIDList& operator=(const COPCEAIDList&) = delete;

    // Empties the list, then appends the other's IDs in order; onto itself: nothing.
    void Assign(const COPCEAIDList& other);
};
