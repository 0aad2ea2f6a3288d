// The settings of a leaf that its item properties show, gathered by the leaf when it
// refreshes them.
#pragma once

#include "platform/String.h"

#include <windows.h>

struct CQELLeafPropertyFacts
{
    VARTYPE canonicalDataType = VT_I4;
    DWORD accessRights = 0;
    DWORD euType = 0;        // 1 analog: then the EU limits below count
    double euLow = 0.0;
    double euHigh = 0.0;
    CString itemID;          // the full item ID (LCID 0x800)
    CString name;            // the node name
    bool visible = true;
    bool addable = true;
};
