// Moving an array's lower bounds, and conversions between vector arrays and the class
// library's collections. The SAFEARRAY* forms borrow the array (never destroy it).
#pragma once

#include "foundation/variant/SafeArray.h"
#include "platform/List.h"
#include "platform/Map.h"
#include "platform/String.h"

using CDWordList = CList<DWORD, DWORD>;
using CDWordMap = CMap<DWORD, DWORD, DWORD, DWORD>;
using CStringMap = CMap<CString, LPCSTR, CString, LPCSTR>;

// Every dimension gets the lower bound: S_OK when one changed, S_FALSE when all had it
// already, DISP_E_ARRAYISLOCKED while the array is locked or accessed.
HRESULT SetSafeArrayLowerBounds(SAFEARRAY* array, LONG lowerBound);

// A vector of 32-bit integers (any 4-byte element without object semantics; anything
// else gives E_INVALIDARG) into the list in index order, or into the map as v -> v.
// The collection is emptied first and keeps what was read before a failure.
HRESULT SafeArrayToList(const CSafeArray& array, CDWordList& list);
HRESULT SafeArrayToList(SAFEARRAY* array, CDWordList& list);
HRESULT SafeArrayToSet(const CSafeArray& array, CDWordMap& map);
HRESULT SafeArrayToSet(SAFEARRAY* array, CDWordMap& map);
// A vector of BSTR (anything else gives E_INVALIDARG) into the map as text -> text,
// narrowed with the thread's ANSI code page; a NULL BSTR gives the empty text.
HRESULT SafeArrayToStringSet(const CSafeArray& array, CStringMap& map);
HRESULT SafeArrayToStringSet(SAFEARRAY* array, CStringMap& map);
// The map's values, in its walk order, as a new zero-based VT_VARIANT vector of VT_BSTR
// in the empty holder out.
HRESULT StringSetToSafeArray(const CStringMap& map, CSafeArray& out);

// The value at position; position moves on to the next entry.
CString GetNextMapValue(const CStringMap& map, POSITION& position);
