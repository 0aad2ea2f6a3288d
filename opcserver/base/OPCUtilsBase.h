// The quality rules that decide whether a value may be shown to a client, the value
// equality of the change tests, and small OPC tests and values.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "idl/OpcDa.h"

// OPC quality bits (low byte): status, substatus and the one substatus that keeps a
// value under a bad status.
inline constexpr WORD QualityStatusMask = 0xC0;
inline constexpr WORD QualitySubstatusMask = 0x3C;
inline constexpr WORD QualityBad = 0x00;
inline constexpr WORD QualityUncertain = 0x40;
inline constexpr WORD QualityGood = 0xC0;
inline constexpr WORD QualityBadLastKnownValue = 0x14;

// Uncertain or good, or bad with the substatus "last known value".
bool QualityKeepsValue(WORD quality);
// Clears *value when the quality keeps none and returns VariantClear's result; S_OK
// otherwise. A NULL value raises CInvalidArgException.
HRESULT ClearValueIfBad(WORD quality, VARIANT* value);
bool IsQualityBad(WORD quality);
bool IsQualityGood(WORD quality);
bool IsQualityUncertain(WORD quality);
// S_FALSE becomes S_OK; nothing else changes.
void NormalizeItemError(WORD quality, HRESULT* error);
// Prepares the parallel arrays of a data-change or read-complete callback. With a count
// above 0 every array must be present (CInvalidArgException otherwise).
void ClearBadValues(DWORD count, WORD* qualities, VARIANT* values, HRESULT* errors);
// The same over the results of a synchronous read.
void ClearBadItemStates(DWORD count, OPCITEMSTATE* states, HRESULT* errors);

// Value equality: same VARTYPE and the same value. Arrays compare as SAFEARRAYs; a
// VARTYPE above VT_UINT that is not an array, VT_VARIANT and 15 raise COleException
// (E_FAIL).
bool IsEqualVariant(const VARIANT& a, const VARIANT& b);

// OPC_BROWSE_FILTER_ALL, _BRANCHES or _ITEMS.
bool IsValidBrowseFilter(DWORD filter);
// The later of two times (unsigned 64-bit comparison).
FILETIME LaterFileTime(const FILETIME& a, const FILETIME& b);
WORD MaxWord(WORD a, WORD b);
WORD MinWord(WORD a, WORD b);
