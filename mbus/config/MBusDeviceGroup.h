// One [GROUP] row: defaults for the devices that name the group. Empty number columns
// stay NotSet, an empty data-send text stays empty.
#pragma once

#include "mbus/config/MBusPollSettings.h"

class CMBusDeviceGroup
{
public:
    // false when the row has fewer than 17 fields.
    bool Parse(const CStringArray& row);

    CString name;
    CString text;
    CMBusPollSettings poll;
};
