// Initialising, filling, copying and freeing the OPC structures handed to clients, and
// arrays of them. Every pointer field belongs to its structure and is freed with
// CoTaskMemFree; every VARIANT field is cleared with VariantClear. A NULL structure
// pointer, or a NULL array with a count above 0, raises CInvalidArgException.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "idl/OpcDa.h"
#include "platform/String.h"
#include "platform/StringList.h"

class CVTQ;

void InitOPCITEMSTATE(OPCITEMSTATE* state);
void InitOPCITEMDEF(OPCITEMDEF* definition);
void InitOPCITEMATTRIBUTES(OPCITEMATTRIBUTES* attributes);
void InitOPCITEMPROPERTY(OPCITEMPROPERTY* property);
void InitOPCITEMPROPERTIES(OPCITEMPROPERTIES* properties);
void InitOPCBROWSEELEMENT(OPCBROWSEELEMENT* element);
void InitOPCSERVERSTATUS(OPCSERVERSTATUS* status);

// Each frees what one structure holds; the fields are not reset afterwards.
void ClearOPCITEMSTATE(OPCITEMSTATE* state);
void ClearOPCITEMDEF(OPCITEMDEF* definition);
void ClearOPCITEMRESULT(OPCITEMRESULT* result);
void ClearOPCITEMATTRIBUTES(OPCITEMATTRIBUTES* attributes);
void ClearOPCITEMPROPERTY(OPCITEMPROPERTY* property);
void ClearOPCITEMPROPERTIES(OPCITEMPROPERTIES* properties);
void ClearOPCBROWSEELEMENT(OPCBROWSEELEMENT* element);
void ClearOPCSERVERSTATUS(OPCSERVERSTATUS* status);

// Clear each of count elements, then free the array; (0, NULL) does nothing.
void FreeOPCITEMSTATEArray(DWORD count, OPCITEMSTATE* array);
void FreeOPCITEMDEFArray(DWORD count, OPCITEMDEF* array);
void FreeOPCITEMRESULTArray(DWORD count, OPCITEMRESULT* array);
void FreeOPCITEMPROPERTYArray(DWORD count, OPCITEMPROPERTY* array);
void FreeOPCITEMPROPERTIESArray(DWORD count, OPCITEMPROPERTIES* array);
void FreeOPCBROWSEELEMENTArray(DWORD count, OPCBROWSEELEMENT* array);
// Clears a task-allocated status and frees it.
void FreeOPCSERVERSTATUS(OPCSERVERSTATUS* status);

// hClient, the record's timestamp and quality, and a copy of its value; returns the
// copy's result.
HRESULT FillOPCITEMSTATE(OPCITEMSTATE* dest, DWORD clientHandle, const CVTQ& source);
HRESULT CopyOPCITEMSTATE(const OPCITEMSTATE& source, OPCITEMSTATE* dest);
// A deep copy into an initialised status; the vendor text passes through the thread's
// ANSI code page. Returns the text allocation's result.
HRESULT CopyOPCSERVERSTATUS(const OPCSERVERSTATUS& source, OPCSERVERSTATUS* dest);
// Every field equal; the vendor texts compared case-sensitively in the thread's ANSI
// code page.
bool IsEqualOPCSERVERSTATUS(const OPCSERVERSTATUS& a, const OPCSERVERSTATUS& b);

// VARIANT arrays; a NULL array is allowed only with count 0.
void InitVariantArray(DWORD count, VARIANT* array);
void ClearVariantArray(DWORD count, VARIANT* array);
void FreeVariantArray(DWORD count, VARIANT* array);
// Element by element; at the first failure the elements already copied are cleared
// again and that failure is returned.
HRESULT CopyVariantArray(DWORD count, const VARIANT* source, VARIANT* dest);

// "&" -> "&&", "." -> "&.", "/" -> "&/". A value below 0x10000 names a string
// resource; NULL gives an empty text.
CString EscapeBrowseName(LPCSTR name);
// "/" followed by the escaped elements in list order, divided by "/".
bool BuildBrowsePath(const CStringList& elements, CString& out);

// The local time zone's bias in minutes (UTC = local time + bias), without the daylight
// bias; false when the zone cannot be read.
bool GetTimeZoneBias(LONG* bias);

// Clears FADF_HAVEVARTYPE on an unlocked array descriptor; not an array: true; an array
// without a descriptor: false.
bool RepairArrayFeatures(VARIANT* value);
// RepairArrayFeatures on each element; an unreadable array sets the pointer to NULL and
// answers false.
bool RepairVariantArrayFeatures(VARIANT*& array, DWORD count);
bool RepairItemStateFeatures(OPCITEMSTATE*& array, DWORD count);
