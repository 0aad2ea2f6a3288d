// The VARIANT stream record of OPC DA 1.0 and its three registered clipboard formats.
// Record layout (little-endian, packed): the 24 bytes of the VARIANT; for VT_BSTR a
// DWORD byte count n, the n UTF-16 bytes and a 0 word; for a one-dimensional array the
// 32-byte descriptor (data pointer written as 0) and the element bytes. A value held by
// reference is written as its 24 bytes.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <oleauto.h>

inline constexpr char OpcStreamFormatDataName[] = "OPCSTMFORMATDATA";
inline constexpr char OpcStreamFormatDataTimeName[] = "OPCSTMFORMATDATATIME";
inline constexpr char OpcStreamFormatWriteCompleteName[] = "OPCSTMFORMATWRITECOMPLETE";

inline constexpr DWORD StreamVariantHeaderSize = 24;
inline constexpr DWORD StreamArrayDescriptorSize = 32;

// Registered during process start-up, in this order.
extern const UINT OpcStreamFormatData;
extern const UINT OpcStreamFormatDataTime;
extern const UINT OpcStreamFormatWriteComplete;

bool IsOPCStreamFormat(CLIPFORMAT format);

// Arrays of more than one dimension (or without a descriptor) raise CInvalidArgException.
DWORD GetStreamVariantSize(const VARIANT& value);
// dest is sized by GetStreamVariantSize.
void WriteStreamVariant(BYTE* dest, const VARIANT& value);
// Reads one record into out, which is treated as uninitialised. Only plain scalar types
// and VT_BSTR are accepted: no pointer is ever taken from the stream. On any failure out
// is VT_EMPTY. A short or failed read gives the stream's failure or E_FAIL; arrays give
// E_NOTIMPL, other pointer types DISP_E_BADVARTYPE. Without lenient a BSTR must end with
// a 0 word.
HRESULT ReadStreamVariant(IStream* stream, VARIANT* out, bool lenient);
