// What a leaf needs of the OPC items that refer to it: the update period each asks
// for. The item implements it.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractItem : public virtual CObject
{
public:
    // The group's update rate in ms while the item is active, 0xFFFFFFFF while it is not;
    // never 0.
    virtual DWORD GetUpdatePeriod() const = 0;
};
