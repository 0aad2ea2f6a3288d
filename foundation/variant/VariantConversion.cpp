/*
 * Converts VARIANTs and array element data between types on top of the system routines.
 * VariantChangeTypePlus can dereference the source. It sends array-to-array requests to
 * ConvertSafeArray, which builds a target of the same shape and has ConvertSafeArrayData walk both
 * raw data blocks through ConvertElement. It applies the boolean digit form and the
 * negative-to-VT_UI4 rule before the system conversion. ConvertElement reads each element through
 * a borrowed VARIANT view, and StoreInto moves strings and interface pointers into the target
 * instead of copying them.
 */
#include "foundation/variant/VariantConversion.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComVariant.h"
#include "platform/OleException.h"

#include <cstring>
#include <vector>

namespace
{
// Bit n admits type code n. InMask tests the range first, so code 40, for example, is refused
// without any shift.
constexpr ULONGLONG ConvertibleElementMask = 0x1000CF7FFCull; // type codes 0-36
constexpr ULONGLONG ValidVariantMask = 0x1000CF7FFFull;
constexpr ULONG NumericMask = 0xFF407C; // type codes 0-23
constexpr VARTYPE TypeFlagsMask = 0xF000;
constexpr VARTYPE ElementTypeMask = 0x0FFF;
constexpr VARTYPE ReservedType15 = 15;

bool InMask(ULONGLONG mask, VARTYPE type, VARTYPE highest)
{
    return type <= highest && (mask >> type) & 1;
}

VARTYPE Normalised(VARTYPE type)
{
    // VT_INT and VT_UINT share the 32-bit layout of VT_I4 and VT_UI4, so each pair is treated as
    // one type.
    if (type == VT_INT)
        return VT_I4;
    return type == VT_UINT ? static_cast<VARTYPE>(VT_UI4) : type;
}

// Width of a plain value, 0 for types handled apart.
size_t ValueWidth(VARTYPE type)
{
    switch (type)
    {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_ERROR: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    default: return 0;
    }
}

// A VARIANT that borrows the element's value (strings and objects are not copied).
VARIANT ViewOf(VARTYPE type, const void* element)
{
    // The view borrows the element's string or interface without AddRef or copy, so it must never
    // be cleared.
    VARIANT view;
    VariantInit(&view);
    // The DECIMAL covers the whole VARIANT and its reserved field lies where vt lies, so vt is
    // written after the copy.
    if (type == VT_DECIMAL)
        std::memcpy(&view.decVal, element, sizeof(DECIMAL));
    else if (type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN)
        std::memcpy(&view.byref, element, sizeof(void*));
    else
        std::memcpy(&view.llVal, element, ValueWidth(type));
    view.vt = type;
    return view;
}

// Moves the converted value out of the temporary into the element, releasing what the
// element held before.
void StoreInto(VARTYPE type, CComVariant& value, void* element)
{
    switch (type)
    {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR*>(element));
        *static_cast<BSTR*>(element) = value.bstrVal;
        // Marking the temporary empty hands its string to the element, so the CComVariant
        // destructor frees nothing; the interface case below does the same.
        value.vt = VT_EMPTY;
        return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (IUnknown* old = *static_cast<IUnknown**>(element))
            old->Release();
        *static_cast<IUnknown**>(element) = value.punkVal;
        value.vt = VT_EMPTY;
        return;
    case VT_DECIMAL: {
        DECIMAL decimal = value.decVal;
        // This field overlaps value.vt, so it is zeroed before the bytes reach the element.
        decimal.wReserved = 0;
        std::memcpy(element, &decimal, sizeof(DECIMAL));
        return;
    }
    default:
        std::memcpy(element, &value.llVal, ValueWidth(type));
    }
}

HRESULT CheckElementTypes(VARTYPE sourceType, VARTYPE targetType, bool source64, bool target64)
{
    // Any flag bit on either type gives E_INVALIDARG, for example VT_ARRAY|VT_I4 as an element
    // type.
    if ((sourceType & TypeFlagsMask) || !IsConvertibleElementType(sourceType, source64) ||
        (targetType & TypeFlagsMask) || !IsConvertibleElementType(targetType, target64))
        return CHECK_HRESULT(E_INVALIDARG);
    return S_OK;
}

// Keeps an array's data accessed for the scope.
class CArrayAccess
{
public:
    explicit CArrayAccess(SAFEARRAY* array) : m_array(array)
    {
        m_hr = SafeArrayAccessData(array, &m_data);
        // A success with no data pointer is undone and thrown as E_FAIL, so the walks never index
        // a null block.
        if (SUCCEEDED(m_hr) && m_data == nullptr)
        {
            SafeArrayUnaccessData(array);
            ThrowOleException(E_FAIL);
        }
    }
    ~CArrayAccess()
    {
        // The destructor undoes only an access that succeeded.
        if (SUCCEEDED(m_hr))
            SafeArrayUnaccessData(m_array);
    }
    CArrayAccess(const CArrayAccess&) = delete;
    CArrayAccess& operator=(const CArrayAccess&) = delete;

    HRESULT Result() const { return m_hr; }
    BYTE* Data() const { return static_cast<BYTE*>(m_data); }

private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
    HRESULT m_hr;
};
} // namespace

bool IsConvertibleElementType(VARTYPE type, bool allow64)
{
    if (type & (VT_VECTOR | VT_ARRAY | VT_BYREF))
        return false;
    if (allow64 && (type == VT_I8 || type == VT_UI8))
        return true;
    return InMask(ConvertibleElementMask, type, 36);
}

bool IsNumericVarType(VARTYPE type)
{
    return InMask(NumericMask, type, 23);
}

bool IsValidVariantType(VARTYPE type)
{
    if (type & VT_VECTOR)
        return false;
    // Array and by-reference forms are judged by their element type, so VT_ARRAY|VT_I4 is judged
    // as VT_I4; VT_VECTOR never passes.
    return InMask(ValidVariantMask, type & ElementTypeMask, 36);
}

HRESULT LongToLongLong(LONG value, LONGLONG* out)
{
    *out = value;
    return S_OK;
}

HRESULT LongToULongLong(LONG value, ULONGLONG* out)
{
    // Example: -1 gives DISP_E_OVERFLOW and leaves *out untouched, while 7 gives 7.
    if (value < 0)
        return CHECK_HRESULT(DISP_E_OVERFLOW);
    *out = static_cast<ULONGLONG>(value);
    return S_OK;
}

HRESULT ConvertElement(VARTYPE sourceType, const void* source, VARTYPE targetType, void* target, LCID lcid,
                       ULONG flags)
{
    if ((sourceType & TypeFlagsMask) || (targetType & TypeFlagsMask) || source == nullptr || target == nullptr)
        return CHECK_HRESULT(E_INVALIDARG);

    if (targetType == VT_VARIANT)
    {
        if (sourceType == VT_EMPTY || sourceType == VT_NULL || sourceType == ReservedType15)
            return DISP_E_TYPEMISMATCH;
        // A VARIANT source is copied bitwise into view, which owns nothing; VariantCopy then makes
        // the deep copy into the element.
        const VARIANT view = sourceType == VT_VARIANT ? *static_cast<const VARIANT*>(source) : ViewOf(sourceType, source);
        VARIANT* out = static_cast<VARIANT*>(target);
        const HRESULT hr = VariantCopy(out, const_cast<VARIANT*>(&view)); // clears the old value first
        // Here only out-of-memory goes through CHECK_HRESULT.
        return hr == E_OUTOFMEMORY ? CHECK_HRESULT(hr) : hr;
    }

    if (targetType == VT_DISPATCH || targetType == VT_UNKNOWN || targetType == VT_ERROR)
    {
        // Interfaces and error codes come only from VARIANT elements, so a VT_BSTR element to
        // VT_UNKNOWN is a type mismatch; lcid and flags are unused on this path.
        if (sourceType != VT_VARIANT)
            return DISP_E_TYPEMISMATCH;
        CComVariant converted;
        const HRESULT hr = VariantChangeType(&converted, const_cast<VARIANT*>(static_cast<const VARIANT*>(source)), 0, targetType);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        StoreInto(targetType, converted, target);
        return S_OK;
    }

    // Equal types are refused, not copied, and the test runs before normalising, so VT_INT to
    // VT_I4 still reaches the 32-bit copy below.
    if (sourceType == targetType || sourceType == VT_EMPTY || sourceType == VT_NULL || sourceType == VT_ERROR ||
        sourceType == VT_UNKNOWN || sourceType == ReservedType15)
        return DISP_E_TYPEMISMATCH;
    const VARTYPE from = Normalised(sourceType);
    const VARTYPE to = Normalised(targetType);
    if (from == to) // VT_INT and VT_I4, VT_UINT and VT_UI4: the same 32 bits
    {
        std::memcpy(target, source, sizeof(LONG));
        return S_OK;
    }
    // VT_I4 or VT_INT widens directly: to VT_I8 always, and to VT_UI8 only when not negative, so
    // -3 gives DISP_E_OVERFLOW.
    if (from == VT_I4 && to == VT_I8)
        return LongToLongLong(*static_cast<const LONG*>(source), static_cast<LONGLONG*>(target));
    if (from == VT_I4 && to == VT_UI8)
        return LongToULongLong(*static_cast<const LONG*>(source), static_cast<ULONGLONG*>(target));

    CComVariant converted;
    HRESULT hr;
    // VARIANT elements ignore lcid and flags and their failures go through CHECK_HRESULT, while
    // the view path returns its failure unchanged.
    if (from == VT_VARIANT)
    {
        hr = VariantChangeType(&converted, const_cast<VARIANT*>(static_cast<const VARIANT*>(source)), 0, to);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
    }
    else
    {
        const VARIANT view = ViewOf(from, source);
        hr = VariantChangeTypeEx(&converted, const_cast<VARIANT*>(&view), lcid, static_cast<USHORT>(flags), to);
        if (FAILED(hr))
            return hr;
    }
    StoreInto(to, converted, target);
    return hr;
}

HRESULT ConvertSafeArrayData(VARTYPE sourceType, SAFEARRAY* source, VARTYPE targetType, SAFEARRAY* target,
                             bool continueOnError, bool source64, bool target64)
{
    HRESULT hr = CheckElementTypes(sourceType, targetType, source64, target64);
    if (FAILED(hr))
        return hr;
    if (source == nullptr || target == nullptr)
        return CHECK_HRESULT(E_POINTER);
    const UINT dimensions = SafeArrayGetDim(source);
    if (dimensions != SafeArrayGetDim(target))
        return CHECK_HRESULT(E_INVALIDARG);
    if (dimensions == 0)
        ThrowOleException(E_FAIL);
    ULONG count = 1;
    for (UINT d = 1; d <= dimensions; ++d)
    {
        LONG sourceLow = 0, sourceHigh = 0, targetLow = 0, targetHigh = 0;
        if (FAILED(hr = SafeArrayGetLBound(source, d, &sourceLow)) ||
            FAILED(hr = SafeArrayGetUBound(source, d, &sourceHigh)) ||
            FAILED(hr = SafeArrayGetLBound(target, d, &targetLow)) ||
            FAILED(hr = SafeArrayGetUBound(target, d, &targetHigh)))
            return CHECK_HRESULT(hr);
        // Only extents are compared, so source 1..3 and target 0..2 both hold 3 elements and pass.
        if (sourceHigh - sourceLow != targetHigh - targetLow)
            return CHECK_HRESULT(E_INVALIDARG);
        // count is the product of the extents, so 2 by 3 gives 6.
        count *= static_cast<ULONG>(sourceHigh - sourceLow + 1);
    }

    CArrayAccess from(source);
    if (FAILED(from.Result()))
        return CHECK_HRESULT(from.Result());
    CArrayAccess to(target);
    if (FAILED(to.Result()))
        return CHECK_HRESULT(to.Result());
    // Each array's own element size sets its stride, and the walk pairs elements in storage order
    // whatever the dimension count.
    const UINT sourceSize = SafeArrayGetElemsize(source);
    const UINT targetSize = SafeArrayGetElemsize(target);
    hr = S_OK;
    for (ULONG i = 0; i < count; ++i)
    {
        const HRESULT element =
            ConvertElement(sourceType, from.Data() + i * sourceSize, targetType, to.Data() + i * targetSize, 0, 0);
        if (FAILED(element))
        {
            // Without continueOnError the first failure's code is returned and later elements keep
            // what they held. With it, every element is tried and any failure makes the result
            // S_FALSE.
            if (!continueOnError)
            {
                hr = element;
                break;
            }
            hr = S_FALSE;
        }
    }
    return CHECK_HRESULT(hr);
}

HRESULT ConvertSafeArray(VARTYPE sourceType, SAFEARRAY* source, VARTYPE targetType, SAFEARRAY** result,
                         bool continueOnError, bool source64, bool target64)
{
    HRESULT hr = CheckElementTypes(sourceType, targetType, source64, target64);
    if (FAILED(hr))
        return hr;
    if (source == nullptr || result == nullptr)
        return CHECK_HRESULT(E_POINTER);
    const UINT dimensions = SafeArrayGetDim(source);
    if (dimensions == 0)
        return CHECK_HRESULT(E_INVALIDARG);
    // SafeArrayCreate takes the bounds from the first dimension on.
    std::vector<SAFEARRAYBOUND> bounds(dimensions);
    for (UINT d = 1; d <= dimensions; ++d)
    {
        LONG low = 0, high = 0;
        if (FAILED(hr = SafeArrayGetLBound(source, d, &low)) || FAILED(hr = SafeArrayGetUBound(source, d, &high)))
            return CHECK_HRESULT(hr);
        bounds[d - 1].lLbound = low;
        // The new array keeps the source's bounds, so 1..4 gives lLbound 1 and 4 elements.
        bounds[d - 1].cElements = static_cast<ULONG>(high - low + 1);
    }
    SAFEARRAY* created = SafeArrayCreate(targetType, dimensions, bounds.data());
    if (created == nullptr)
        return CHECK_HRESULT(E_OUTOFMEMORY);
    try
    {
        hr = ConvertSafeArrayData(sourceType, source, targetType, created, continueOnError, source64, target64);
    }
    catch (...)
    {
        SafeArrayDestroy(created);
        throw;
    }
    // A failure destroys the new array and stores null, while S_FALSE keeps the partly converted
    // array.
    if (FAILED(hr))
    {
        SafeArrayDestroy(created);
        created = nullptr;
    }
    *result = created;
    return hr;
}

HRESULT VariantChangeTypePlus(VARIANT* destination, const VARIANT* source, ULONG options, VARTYPE target,
                              bool continueOnError, bool source64, bool target64)
{
    if (destination == nullptr || source == nullptr)
        return CHECK_HRESULT(E_POINTER);
    // This is tested before any dereference, so a by-reference source whose vt equals target is
    // copied as a reference.
    if (target == source->vt)
        return destination == source ? S_OK : VariantCopy(destination, const_cast<VARIANT*>(source));

    CComVariant temporary;
    if (options & VariantDereference)
    {
        // source now points at the by-value copy, which lives until the call ends.
        const HRESULT hr = VariantCopyInd(&temporary, const_cast<VARIANT*>(source));
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        source = &temporary;
    }
    const USHORT systemFlags = static_cast<USHORT>(options & VariantSystemFlagsMask);

    // Only array-to-array requests go element by element; a scalar with an array on either side
    // goes to VariantChangeType.
    if ((target & VT_ARRAY) && (source->vt & VT_ARRAY))
    {
        SAFEARRAY* array = (source->vt & VT_BYREF) ? *source->pparray : source->parray;
        SAFEARRAY* converted = nullptr;
        const HRESULT hr = ConvertSafeArray(source->vt & ElementTypeMask, array, target & ElementTypeMask, &converted,
                                            continueOnError, source64, target64);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        // The destination is cleared only after the new array exists, so a destination that is
        // also the source still has its array when read.
        const HRESULT cleared = VariantClear(destination);
        if (FAILED(cleared))
        {
            SafeArrayDestroy(converted);
            return CHECK_HRESULT(cleared);
        }
        destination->vt = target;
        destination->parray = converted;
        return hr; // S_FALSE tells the caller that some elements failed
    }

    // vt must be exactly VT_BOOL, so a by-reference boolean needs VariantDereference; any
    // non-false value, VARIANT_TRUE among them, becomes 1.
    if ((options & VariantBoolAsDigit) && source->vt == VT_BOOL && target == VT_BSTR)
    {
        VARIANT digit;
        VariantInit(&digit);
        digit.vt = VT_I4;
        digit.lVal = source->boolVal != VARIANT_FALSE ? 1 : 0;
        return CHECK_HRESULT(VariantChangeType(destination, &digit, systemFlags, VT_BSTR));
    }

    if (target == VT_UI4)
    {
        VARIANT zero;
        VariantInit(&zero);
        zero.vt = VT_I4;
        zero.lVal = 0;
        // Any source that compares below zero, VT_R8 -0.4 for example, gives DISP_E_OVERFLOW and
        // leaves the destination untouched.
        if (VarCmp(const_cast<VARIANT*>(source), &zero, LOCALE_SYSTEM_DEFAULT, 0) == VARCMP_LT)
            return DISP_E_OVERFLOW;
    }
    return CHECK_HRESULT(VariantChangeType(destination, const_cast<VARIANT*>(source), systemFlags, target));
}
