// VARIANT conversion of the OPC layers (the system conversion plus a dereference
// option, element-by-element arrays, a digit form for booleans and an overflow rule for
// unsigned 32-bit targets) and the VARTYPE tests.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Option bits above the system conversion flags (the low 16 bits).
inline constexpr ULONG VariantSystemFlagsMask = 0x0000FFFF;
inline constexpr ULONG VariantBoolAsDigit = 0x00010000;  // VT_BOOL -> VT_BSTR gives "1"/"0"
inline constexpr ULONG VariantDereference = 0x00020000;  // convert a by-reference source by value

// Destination and source may be the same VARIANT. An element-wise array conversion that
// continued after element errors answers S_FALSE.
HRESULT VariantChangeTypePlus(VARIANT* destination, const VARIANT* source, ULONG options, VARTYPE target,
                              bool continueOnError = false, bool source64 = false, bool target64 = false);
HRESULT ConvertSafeArray(VARTYPE sourceType, SAFEARRAY* source, VARTYPE targetType, SAFEARRAY** result,
                         bool continueOnError, bool source64, bool target64);
HRESULT ConvertSafeArrayData(VARTYPE sourceType, SAFEARRAY* source, VARTYPE targetType, SAFEARRAY* target,
                             bool continueOnError, bool source64, bool target64);
HRESULT ConvertElement(VARTYPE sourceType, const void* source, VARTYPE targetType, void* target, LCID lcid,
                       ULONG flags);

bool IsConvertibleElementType(VARTYPE type, bool allow64);
bool IsNumericVarType(VARTYPE type);
bool IsValidVariantType(VARTYPE type);
HRESULT LongToLongLong(LONG value, LONGLONG* out);
HRESULT LongToULongLong(LONG value, ULONGLONG* out);
