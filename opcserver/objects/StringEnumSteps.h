// The Next and Skip steps the string enumerators share: up to celt texts from fetch
// (false at the end), an end flag that keeps later calls from walking again, and no
// string left behind when a copy for the client fails.
#pragma once

#include "foundation/com/CoTaskStringArray.h"
#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultConventions.h"
#include "platform/String.h"

#include <objbase.h>

template <class Fetch>
HRESULT NextStrings(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched, bool& ended, Fetch fetch)
{
    CCoTaskStringArray strings(rgelt, celt);
    ULONG placed = 0;
    CString text;
    while (!ended && placed < celt)
    {
        if (!fetch(text))
        {
            ended = true;
            break;
        }
        if (FAILED(CoTaskAllocCString(text, strings.Slot(placed), false)))
            return E_OUTOFMEMORY;
        ++placed;
    }
    strings.Release();
    if (pceltFetched != nullptr)
        *pceltFetched = placed;
    return HResultFromBool(placed == celt);
}

template <class Fetch>
HRESULT SkipStrings(ULONG celt, bool& ended, Fetch fetch)
{
    ULONG passed = 0;
    CString text;
    while (!ended && passed < celt)
    {
        if (!fetch(text))
        {
            ended = true;
            break;
        }
        ++passed;
    }
    return HResultFromBool(passed == celt);
}
