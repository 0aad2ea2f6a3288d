// Initialising, copying, freeing and comparing the OPC Alarms and Events structures, and
// the checks of severities, event types and masks. Strings and arrays in the structures
// are allocated with the COM task allocator; VARIANTs are cleared with VariantClear. A
// NULL structure pointer, or a NULL array with a count above 0, raises
// CInvalidArgException.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "idl/OpcAe.h"

// The highest severity of an event; the lowest is 1, or 0 where zero is allowed.
inline constexpr DWORD MaxEventSeverity = 1000;
// Event types, condition-state bits and change bits, as masks.
inline constexpr DWORD EventTypeBits = OPC_ALL_EVENTS;
inline constexpr WORD ConditionStateBits = OPC_CONDITION_ENABLED | OPC_CONDITION_ACTIVE | OPC_CONDITION_ACKED;
inline constexpr WORD ChangeMaskBits = 0x00FF;

void InitONEVENTSTRUCT(ONEVENTSTRUCT* event);
void InitONEVENTSTRUCTArray(DWORD count, ONEVENTSTRUCT* array);
// Frees the texts and the attribute VARIANTs and sets those pointers to NULL; every
// other field, the attribute count included, stays. A NULL attribute array is skipped
// whatever the count says.
void ClearONEVENTSTRUCT(ONEVENTSTRUCT* event);
void ClearONEVENTSTRUCTArray(DWORD count, ONEVENTSTRUCT* array);
// A deep copy into an initialised (or filled) dest, whose old contents are freed first;
// on a failure dest is cleared again and the failure returned. A copy onto itself
// changes nothing.
HRESULT CopyONEVENTSTRUCT(const ONEVENTSTRUCT& source, ONEVENTSTRUCT* dest);
// Entry by entry; at the first failure the entries copied before it are cleared again.
HRESULT CopyONEVENTSTRUCTArray(DWORD count, const ONEVENTSTRUCT* source, ONEVENTSTRUCT* dest);

void InitOPCCONDITIONSTATE(OPCCONDITIONSTATE* state);
// Frees the texts, the subcondition arrays with their texts, the attribute VARIANTs and
// the error array, and sets those pointers to NULL; NULL arrays are skipped.
void ClearOPCCONDITIONSTATE(OPCCONDITIONSTATE* state);
void ResetOPCCONDITIONSTATE(OPCCONDITIONSTATE* state);

void InitOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status);
void ClearOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status);
// Clears a task-allocated status and frees it.
void FreeOPCEVENTSERVERSTATUS(OPCEVENTSERVERSTATUS* status);
// A deep copy; the vendor text is copied as wide text, unchanged. Returns the text
// allocation's result.
HRESULT CopyOPCEVENTSERVERSTATUS(const OPCEVENTSERVERSTATUS& source, OPCEVENTSERVERSTATUS* dest);
// Every field but wReserved; the vendor texts compared character by character, NULL as
// empty.
bool IsEqualOPCEVENTSERVERSTATUS(const OPCEVENTSERVERSTATUS& a, const OPCEVENTSERVERSTATUS& b);

// lowest <= severity <= 1000, lowest being 0 with allowZero, else 1.
bool IsValidSeverity(DWORD severity, bool allowZero);
// Raises severity to the lowest and lowers anything above 999 to 1000; always true.
bool ClampSeverity(DWORD& severity, bool allowZero);
// Simple, tracking or condition event alone.
bool IsValidEventType(DWORD type);
// Keeps the lowest of the event-type bits that are set (simple before tracking before
// condition); a value without one stays and raises CInvalidArgException. Otherwise true.
bool NormaliseEventType(DWORD& type);
// A non-zero mask of event types only; 0 only with allowZero.
bool IsValidFilterMask(DWORD mask, bool allowZero);
// Keeps the eight change bits.
void MaskChangeBits(WORD& mask);
// Keeps the enabled, active and acknowledged bits.
void MaskStateBits(WORD& state);
