/*
 * Decides which VARTYPEs fit the Automation and script forms, maps other types onto one that fits,
 * and converts VARIANTs to the mapped type. Both Make functions map the source type (arrays by
 * their element type), convert with VariantChangeTypePlus to the by-value form of that type, then
 * rebase array bounds to 0. The script form without keepElementType also walks the resulting array
 * of VARIANT through ConvertEachElement, calling MakeScriptVariant on each element, so nested
 * arrays are converted the same way.
 */
#include "foundation/variant/AutomationVariants.h"

#include "foundation/com/HResultTrap.h"
#include "foundation/variant/SafeArrayConversions.h"
#include "foundation/variant/VariantConversion.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

namespace
{
// Keeps an array's element type and drops VT_ARRAY, VT_BYREF and VT_VECTOR: VT_ARRAY | VT_BYREF |
// VT_I4 leaves VT_I4.
constexpr VARTYPE ElementTypeMask = 0x0FFF;
constexpr VARTYPE HighestPlainType = VT_UINT;
// The code between VT_DECIMAL and VT_I1 that no VARIANT holds.
constexpr VARTYPE UnusedTypeCode = 15;

// VT_UNKNOWN, VT_I1, VT_UI2, VT_UI4, VT_UI8 and VT_UINT are never in the set. A by-reference array
// passes on its element, because the mask drops VT_BYREF as well.
bool IsInTypeSet(VARTYPE type, bool withWideIntegers)
{
    if ((type & VT_ARRAY) != 0)
        type &= ElementTypeMask;
    if (type > HighestPlainType)
        return false;
    if (type <= VT_VARIANT || type == VT_DECIMAL || type == VT_UI1)
        return true;
    return withWideIntegers && (type == VT_I8 || type == VT_INT);
}

// Unsigned and one-byte types widen to a signed type that holds every value, such as VT_UI4 to
// VT_I8. Any other type maps to itself and succeeds only if IsAutomationType accepts it, so a
// plain by-reference type fails.
bool MapPlainToAutomation(VARTYPE type, VARTYPE* out)
{
    switch (type)
    {
    case VT_I1: *out = VT_I2; return true;
    case VT_UI2: *out = VT_I4; return true;
    case VT_UI4:
    case VT_UINT: *out = VT_I8; return true;
    case VT_UI8: *out = VT_DECIMAL; return true;
    default: *out = type; return IsAutomationType(type);
    }
}

// *out is written before any test, so a refused type is left in *out. VT_VARIANT passes, which
// lets an array of VARIANT keep its element type.
bool MapPlainToScript(VARTYPE type, VARTYPE* out)
{
    *out = type;
    if (type > HighestPlainType)
        return false;
    switch (type)
    {
    case VT_ERROR:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_UINT: *out = VT_R8; return true;
    case VT_I1: *out = VT_I2; return true;
    case VT_UI2:
    case VT_INT: *out = VT_I4; return true;
    case VT_UNKNOWN:
    case UnusedTypeCode: return false;
    default: return true;
    }
}

// An array rebuilds its flags around the mapped element and keeps VT_BYREF. VT_ARRAY | VT_BYREF |
// VT_UI2 becomes VT_ARRAY | VT_BYREF | VT_I4 for Automation, or VT_ARRAY | VT_BYREF | VT_VARIANT
// for script without keepElementType. The element must map even when VT_VARIANT replaces it, so a
// script array of VT_UNKNOWN is refused.
template <class MapPlain>
bool MapWithArrays(VARTYPE type, VARTYPE* out, MapPlain mapPlain, bool keepElementType)
{
    EnsureArgument(out != nullptr);
    if ((type & VT_ARRAY) == 0)
        return mapPlain(type, out);
    VARTYPE element = VT_EMPTY;
    if (!mapPlain(static_cast<VARTYPE>(type & ElementTypeMask), &element))
        return false;
    *out = static_cast<VARTYPE>((keepElementType ? element : static_cast<VARTYPE>(VT_VARIANT)) | (type & VT_BYREF) | VT_ARRAY);
    return true;
}

// The conversion hands back arrays by value, whatever the mapped type says.
VARTYPE ByValue(VARTYPE type)
{
    return (type & VT_ARRAY) != 0 ? static_cast<VARTYPE>(type & ~VT_BYREF) : type;
}

// Treats an array of any rank as one flat run of VARIANTs. The count is the product of extents,
// taken in 64 bits: bounds 1..3 and 0..1 give 6, and an empty dimension (upper one below lower)
// gives 0.
template <class ConvertElement>
HRESULT ConvertEachElement(SAFEARRAY* array, ConvertElement convert)
{
    if (array == nullptr)
        return CHECK_HRESULT(E_POINTER);
    const UINT dimensions = SafeArrayGetDim(array);
    if (dimensions == 0)
        ThrowOleException(E_FAIL);
    VARTYPE elementType = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &elementType)) || elementType != VT_VARIANT
        || SafeArrayGetElemsize(array) != sizeof(VARIANT))
        return CHECK_HRESULT(E_INVALIDARG);
    ULONGLONG count = 1;
    for (UINT dimension = 1; dimension <= dimensions; ++dimension)
    {
        LONG lower = 0;
        LONG upper = 0;
        HRESULT hr = SafeArrayGetLBound(array, dimension, &lower);
        if (SUCCEEDED(hr))
            hr = SafeArrayGetUBound(array, dimension, &upper);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        count *= static_cast<ULONGLONG>(static_cast<LONGLONG>(upper) - lower + 1);
    }
    VARIANT* elements = nullptr;
    const HRESULT accessed = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
    if (FAILED(accessed))
        return CHECK_HRESULT(accessed);
    // The access is released before throwing so the array's lock count stays balanced.
    if (elements == nullptr)
    {
        SafeArrayUnaccessData(array);
        ThrowOleException(E_FAIL);
    }
    // A failing element does not stop the walk; the result only records that one failed.
    bool anyFailed = false;
    for (ULONGLONG index = 0; index < count; ++index)
        if (FAILED(convert(&elements[index])))
            anyFailed = true;
    // Released before returning because SetSafeArrayLowerBounds, which callers run next, refuses a
    // locked array.
    SafeArrayUnaccessData(array);
    return CHECK_HRESULT(anyFailed ? S_FALSE : S_OK);
}
} // namespace

bool IsAutomationType(VARTYPE type)
{
    return IsInTypeSet(type, true);
}

bool IsBasicAutomationType(VARTYPE type)
{
    return IsInTypeSet(type, false);
}

bool MapToAutomationType(VARTYPE type, VARTYPE* out)
{
    return MapWithArrays(type, out, MapPlainToAutomation, true);
}

bool MapToScriptType(VARTYPE type, VARTYPE* out, bool keepElementType)
{
    return MapWithArrays(type, out, MapPlainToScript, keepElementType);
}

HRESULT MakeAutomationVariant(VARIANT* destination, const VARIANT* source, bool source64)
{
    if (destination == nullptr || source == nullptr)
        return CHECK_HRESULT(E_POINTER);
    VARTYPE mapped = VT_EMPTY;
    if (!MapToAutomationType(source->vt, &mapped))
        return CHECK_HRESULT(DISP_E_TYPEMISMATCH);
    const HRESULT converted =
        VariantChangeTypePlus(destination, source, VariantDereference, ByValue(mapped), false, source64, true);
    if (FAILED(converted))
        return CHECK_HRESULT(converted);
    // A failed rebase is returned while destination already holds the converted array.
    if ((mapped & VT_ARRAY) != 0)
    {
        const HRESULT rebased = SetSafeArrayLowerBounds(destination->parray, 0);
        if (FAILED(rebased))
            return CHECK_HRESULT(rebased);
    }
    return S_OK;
}

HRESULT MakeScriptVariant(VARIANT* destination, const VARIANT* source, bool source64, bool keepElementType)
{
    if (destination == nullptr || source == nullptr)
        return CHECK_HRESULT(E_POINTER);
    VARTYPE mapped = VT_EMPTY;
    if (!MapToScriptType(source->vt, &mapped, keepElementType))
        return CHECK_HRESULT(DISP_E_TYPEMISMATCH);
    const HRESULT converted =
        VariantChangeTypePlus(destination, source, VariantDereference, ByValue(mapped), false, source64, false);
    if (FAILED(converted))
        return CHECK_HRESULT(converted);
    if ((mapped & VT_ARRAY) == 0)
        return S_OK;
    HRESULT elements = S_OK;
    // ByValue removed VT_BYREF, so the result must be exactly VT_ARRAY | VT_VARIANT. With
    // keepElementType the array is typed and holds no VARIANTs to walk.
    if (!keepElementType)
    {
        if (destination->vt != (VT_ARRAY | VT_VARIANT))
            ThrowOleException(E_FAIL);
        elements = MakeScriptVariantArray(destination->parray, source64);
        if (FAILED(elements))
            return CHECK_HRESULT(elements);
    }
    const HRESULT rebased = SetSafeArrayLowerBounds(destination->parray, 0);
    if (FAILED(rebased))
        return CHECK_HRESULT(rebased);
    // A rebase that changes nothing gives S_FALSE, which is dropped here; only a partly failed
    // element walk returns S_FALSE.
    return elements == S_FALSE ? S_FALSE : S_OK;
}

HRESULT MakeAutomationVariantArray(SAFEARRAY* array, bool source64)
{
    return ConvertEachElement(array, [source64](VARIANT* element) {
        return MakeAutomationVariant(element, element, source64);
    });
}

HRESULT MakeScriptVariantArray(SAFEARRAY* array, bool source64)
{
    return ConvertEachElement(array, [source64](VARIANT* element) {
        return MakeScriptVariant(element, element, source64, false);
    });
}

HRESULT DereferenceVariant(VARIANT* variant)
{
    if (variant == nullptr)
        return CHECK_HRESULT(E_POINTER);
    if ((variant->vt & VT_BYREF) == 0)
        return S_OK;
    // The value is copied out first because clearing a by-reference VARIANT only drops the
    // reference.
    CComVariant value;
    HRESULT hr = VariantCopyInd(&value, variant);
    if (SUCCEEDED(hr))
        hr = VariantClear(variant);
    if (SUCCEEDED(hr))
        hr = VariantCopy(variant, &value);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    return S_OK;
}

HRESULT QueryInterfaceFromVariant(VARIANT* variant, REFIID iid, void** out)
{
    if (variant == nullptr || out == nullptr)
        ThrowOleException(E_FAIL);
    *out = nullptr;
    // The caller's VARIANT stays converted to VT_DISPATCH even if the query below fails.
    const HRESULT converted = VariantChangeTypePlus(variant, variant, VariantDereference, VT_DISPATCH);
    if (FAILED(converted))
        return CHECK_HRESULT(converted);
    if (variant->vt != VT_DISPATCH)
        ThrowOleException(E_FAIL);
    if (variant->pdispVal == nullptr)
        return CHECK_HRESULT(E_NOINTERFACE);
    const HRESULT answered = variant->pdispVal->QueryInterface(iid, out);
    return FAILED(answered) ? CHECK_HRESULT(answered) : answered;
}
