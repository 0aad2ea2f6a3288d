/*
 * Applies the OPC quality rules to values about to reach a client and compares VARIANTs for the
 * change tests. The clearing functions walk parallel arrays element by element: they empty each
 * value whose quality keeps none and turn S_FALSE errors into S_OK. IsEqualVariant checks the type
 * first, then compares by array content, by VarCmp or by the raw field, depending on the type.
 */
#include "opcserver/base/OPCUtilsBase.h"

#include "foundation/time/FileTime.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/variant/SafeArray.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

bool QualityKeepsValue(WORD quality)
{
    // Example: 0x40 and 0xC0 keep their values through the status bits. 0x14 and 0x17 keep theirs
    // because the low bits 0x03 are masked off. 0x04 and 0x18 have a bad status with another
    // substatus, so their values are cleared.
    return (quality & QualityStatusMask) != 0 || (quality & QualitySubstatusMask) == QualityBadLastKnownValue;
}

HRESULT ClearValueIfBad(WORD quality, VARIANT* value)
{
    EnsureArgument(value != nullptr);
    if (QualityKeepsValue(quality))
        return CHECK_HRESULT(S_OK);
    return CHECK_HRESULT(VariantClear(value));
}

bool IsQualityBad(WORD quality)
{
    return (quality & QualityStatusMask) == QualityBad;
}

bool IsQualityGood(WORD quality)
{
    return (quality & QualityStatusMask) == QualityGood;
}

bool IsQualityUncertain(WORD quality)
{
    return (quality & QualityStatusMask) == QualityUncertain;
}

// The quality is not read, and only S_FALSE is changed.
void NormalizeItemError(WORD /*quality*/, HRESULT* error)
{
    EnsureArgument(error != nullptr);
    if (*error == S_FALSE)
        *error = S_OK;
}

void ClearBadValues(DWORD count, WORD* qualities, VARIANT* values, HRESULT* errors)
{
    // With count 0 the arrays are not checked and may be NULL.
    if (count == 0)
        return;
    EnsureArgument(qualities != nullptr && values != nullptr && errors != nullptr);
    for (DWORD i = 0; i < count; ++i)
    {
        ClearValueIfBad(qualities[i], &values[i]);
        NormalizeItemError(qualities[i], &errors[i]);
    }
}

void ClearBadItemStates(DWORD count, OPCITEMSTATE* states, HRESULT* errors)
{
    if (count == 0)
        return;
    EnsureArgument(states != nullptr && errors != nullptr);
    for (DWORD i = 0; i < count; ++i)
    {
        ClearValueIfBad(states[i].wQuality, &states[i].vDataValue);
        NormalizeItemError(states[i].wQuality, &errors[i]);
    }
}

namespace
{
// The array a VARIANT holds, directly or by reference.
SAFEARRAY* HeldArray(const VARIANT& v)
{
    if ((v.vt & VT_BYREF) != 0)
        return v.pparray != nullptr ? *v.pparray : nullptr;
    return v.parray;
}

bool IsEqualArray(const VARIANT& a, const VARIANT& b)
{
    SAFEARRAY* first = HeldArray(a);
    SAFEARRAY* second = HeldArray(b);
    // Two missing arrays are equal, and a missing array is unequal to a present one.
    if (first == nullptr || second == nullptr)
        return first == second;
    const CSafeArray left(first, false);
    const CSafeArray right(second, false);
    return left == right;
}

bool IsEqualByVarCmp(const VARIANT& a, const VARIANT& b)
{
    // Flags 0 give a case-sensitive text comparison in the user's locale. A failing VarCmp returns
    // an error code, never VARCMP_EQ, so it counts as unequal.
    return VarCmp(const_cast<VARIANT*>(&a), const_cast<VARIANT*>(&b), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

bool IsEqualDecimal(const DECIMAL& a, const DECIMAL& b)
{
    // Compared field by field, not numerically. 1.0 stored as 10 with scale 1 differs from 1 with
    // scale 0, and the two signs of zero differ.
    return a.scale == b.scale && a.sign == b.sign && a.Hi32 == b.Hi32 && a.Lo64 == b.Lo64;
}
} // namespace

bool IsEqualVariant(const VARIANT& a, const VARIANT& b)
{
    if (&a == &b)
        return true;
    // Differing types are unequal even for equal numbers, so an I2 5 and an I4 5 differ.
    if (a.vt != b.vt)
        return false;
    // Arrays of every element type are handled here, before the switch, so the throw below never
    // sees them.
    if ((a.vt & VT_ARRAY) != 0)
        return IsEqualArray(a, b);
    switch (a.vt)
    {
    case VT_NULL:
        return true;
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1:
        return IsEqualByVarCmp(a, b);
    case VT_DATE:
        // A plain double comparison of the date value.
        return a.date == b.date;
    case VT_CY:
        return a.cyVal.int64 == b.cyVal.int64;
    case VT_I8:
        return a.llVal == b.llVal;
    case VT_UI8:
        return a.ullVal == b.ullVal;
    case VT_DECIMAL:
        return IsEqualDecimal(a.decVal, b.decVal);
    case VT_I1:
        return a.cVal == b.cVal;
    case VT_UI2:
        return a.uiVal == b.uiVal;
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
        // All three share the same four bytes, which are read as unsigned.
        return a.ulVal == b.ulVal;
    default: // VT_VARIANT, 15, anything above VT_UINT and every by-reference form
        ThrowOleException(E_FAIL);
    }
}

bool IsValidBrowseFilter(DWORD filter)
{
    return filter == OPC_BROWSE_FILTER_ALL || filter == OPC_BROWSE_FILTER_BRANCHES ||
           filter == OPC_BROWSE_FILTER_ITEMS;
}

FILETIME LaterFileTime(const FILETIME& a, const FILETIME& b)
{
    return IsLaterFileTime(&a, &b) ? a : b;
}

WORD MaxWord(WORD a, WORD b)
{
    return a > b ? a : b;
}

WORD MinWord(WORD a, WORD b)
{
    return a < b ? a : b;
}
