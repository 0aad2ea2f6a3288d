// VARIANTs brought into the form a narrower consumer accepts: the OLE Automation form
// (types Automation clients handle, arrays rebased to lower bound 0) and the script form
// (types script engines handle, arrays of VARIANT); the two VARTYPE tests; a by-value
// copy of a by-reference VARIANT; and an interface asked of a VARIANT's object. Failing
// results pass the HRESULT check before they are returned.
#pragma once

#include <windows.h>
#include <oleauto.h>

// A type with VT_ARRAY is judged by its element type; any other type above VT_UINT
// (every by-reference type without VT_ARRAY among them) is refused.
bool IsAutomationType(VARTYPE type);
// The same without VT_I8 and VT_INT.
bool IsBasicAutomationType(VARTYPE type);
bool MapToAutomationType(VARTYPE type, VARTYPE* out);
bool MapToScriptType(VARTYPE type, VARTYPE* out, bool keepElementType);

// Destination and source may be the same VARIANT. A source that holds an array by
// reference converts to an array held by value.
HRESULT MakeAutomationVariant(VARIANT* destination, const VARIANT* source, bool source64);
// S_FALSE when an element of a converted array failed (the others are converted).
HRESULT MakeScriptVariant(VARIANT* destination, const VARIANT* source, bool source64, bool keepElementType);
// Every element of an array of VARIANT converted in place; a failing element does not
// stop the walk and makes the result S_FALSE. An array of another element type gives
// E_INVALIDARG.
HRESULT MakeAutomationVariantArray(SAFEARRAY* array, bool source64);
HRESULT MakeScriptVariantArray(SAFEARRAY* array, bool source64);

// A by-reference VARIANT becomes the value it refers to; others stay as they are.
HRESULT DereferenceVariant(VARIANT* variant);
// The variant is converted in place to VT_DISPATCH, then its object is asked for iid.
// *out is NULL unless the object answered; a NULL object gives E_NOINTERFACE.
HRESULT QueryInterfaceFromVariant(VARIANT* variant, REFIID iid, void** out);
