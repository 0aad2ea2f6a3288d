// One [AREA] row: defaults for the channels that name the area. Empty number columns
// stay NotSet, an empty data-send text stays empty.
#pragma once

#include "mbus/config/MBusPollSettings.h"

class CMBusArea
{
public:
    // false when the row has fewer than 19 fields.
    bool Parse(const CStringArray& row);

    CString name;
    CString text;
    CMBusPollSettings poll;
    int connectOnDemand = 0;
    int idleDisconnect = 0; // ms
};
