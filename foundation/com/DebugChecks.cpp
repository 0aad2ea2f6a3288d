/*
 * Checks whether a number matches one of two fixed tables of fill values, with the table chosen by
 * bit width. It also checks whether a VARIANT that holds a BSTR can be read in full. The 64-bit
 * test checks each 32-bit half separately, and the pointer test goes through it.
 */
#include "foundation/com/DebugChecks.h"

#include <oleauto.h>

#include <algorithm>
#include <iterator>

namespace
{
constexpr WORD FillValues16[] = {0xABAB, 0xBAAD, 0xF00D, 0xFEEE, 0xFDFD, 0xEDED, 0xDDDD, 0xCDCD, 0xCCCC};
constexpr DWORD FillValues32[] = {0xABABABAB, 0xBAADF00D, 0xFEEEFEEE, 0xFDFDFDFD,
                                  0xEDEDEDED, 0xDDDDDDDD, 0xCDCDCDCD, 0xCCCCCCCC};

// Linear search of a fixed-size table. It needs no sorting and has no duplicates to worry about.
template <class T, std::size_t N> bool IsOneOf(const T (&values)[N], T value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}
}

bool IsDebugFillValue(int bits, ULONGLONG value)
{
    switch (bits)
    {
    case 16:
        // Only the low 16 bits take part. A value of 0x1CCCC truncates to 0xCCCC and matches.
        return IsOneOf(FillValues16, static_cast<WORD>(value));
    case 32:
        return IsOneOf(FillValues32, static_cast<DWORD>(value));
    case 64:
        // A 64-bit value matches when either half does. For 0x12345678CDCDCDCD the low half
        // 0xCDCDCDCD is in the 32-bit table, so the result is true even though the high half is
        // not.
        return IsOneOf(FillValues32, static_cast<DWORD>(value))
            || IsOneOf(FillValues32, static_cast<DWORD>(value >> 32));
    default:
        return false;
    }
}

bool IsDebugFillPointer(ULONG_PTR value)
{
    // The pointer is widened to 64 bits. On a 32-bit build its high half is zero, which is not in
    // the table, so only the low half can match.
    return IsDebugFillValue(64, value);
}

BOOL IsBadBstrVariant(VARIANT* variant)
{
    if (IsBadReadPtr(variant, sizeof(VARIANT)))
        return TRUE;
    // A VARIANT of any other type has no string to test and counts as readable, and so does a null
    // BSTR.
    const BSTR text = V_VT(variant) == VT_BSTR ? V_BSTR(variant) : nullptr;
    if (text == nullptr)
        return FALSE;
    // The length prefix is read first, so it must be readable too.
    const BYTE* prefix = reinterpret_cast<const BYTE*>(text) - sizeof(DWORD);
    if (IsBadReadPtr(prefix, sizeof(DWORD)))
        return TRUE;
    // The length comes from the prefix just found readable, so the text's extent is only read once
    // the prefix is known good.
    return IsBadReadPtr(text, SysStringByteLen(text) + 1) ? TRUE : FALSE;
}
