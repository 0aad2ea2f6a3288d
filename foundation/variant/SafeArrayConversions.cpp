/*
 * Reads vectors of 32-bit values or BSTRs into list and map collections, writes a string map out
 * as a zero-based vector of VARIANT BSTRs, and rebases array bounds. The raw SAFEARRAY overloads
 * wrap the pointer in a non-owning CSafeArray, so the caller keeps the array. Each reader clears
 * its target first, so after a failure the target holds what was read before the failing element.
 */
#include "foundation/variant/SafeArrayConversions.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComBSTR.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"

namespace
{
constexpr USHORT ObjectFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;

// SafeArrayGetElement copies a whole element into the target, so the element must be
// exactly what the target holds.
bool HasPlainDWordElements(const CSafeArray& array)
{
    // Any 4-byte element type without these bits qualifies; its bytes are read as a DWORD.
    return array.GetElemsize() == sizeof(DWORD) && (array.GetSafeArray()->fFeatures & ObjectFeatures) == 0;
}

bool HasTextElements(const CSafeArray& array)
{
    return array.GetElemsize() == sizeof(BSTR) && (array.GetSafeArray()->fFeatures & FADF_BSTR) != 0;
}

// The index range of a vector; a failure passes the trap.
HRESULT GetVectorBounds(const CSafeArray& array, LONG& lower, LONG& upper)
{
    HRESULT hr = array.GetLowerBound(&lower);
    if (SUCCEEDED(hr))
        hr = array.GetUpperBound(&upper);
    return FAILED(hr) ? CHECK_HRESULT(hr) : hr;
}

// Calls store(value) for each element of a vector of 32-bit integers in index order.
template <class Store>
HRESULT ForEachDWord(const CSafeArray& array, Store store)
{
    // The vector test runs first because GetLowerBound raises on a non-vector instead of returning
    // an error.
    if (!array.IsVector() || !HasPlainDWordElements(array))
        return CHECK_HRESULT(E_INVALIDARG);
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = GetVectorBounds(array, lower, upper);
    if (FAILED(hr))
        return hr;
    // An empty vector has upper one below lower, so nothing is stored and S_OK is returned.
    for (LONG index = lower; index <= upper; ++index)
    {
        DWORD value = 0;
        hr = array.GetElementAt(index, &value);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        store(value);
    }
    return S_OK;
}

CString Narrow(BSTR text)
{
    if (text == nullptr)
        return CString();
    try
    {
        // SysStringLen keeps characters after an embedded null.
        return CString(text, static_cast<int>(SysStringLen(text)));
    }
    catch (const CMemoryException&)
    {
        ThrowOleException(E_OUTOFMEMORY);
    }
}
} // namespace

HRESULT SetSafeArrayLowerBounds(SAFEARRAY* array, LONG lowerBound)
{
    if (array == nullptr)
        return CHECK_HRESULT(E_POINTER);
    if (array->cLocks != 0)
        return CHECK_HRESULT(DISP_E_ARRAYISLOCKED);
    bool changed = false;
    for (USHORT d = 0; d < array->cDims; ++d)
    {
        if (array->rgsabound[d].lLbound != lowerBound)
        {
            array->rgsabound[d].lLbound = lowerBound;
            changed = true;
        }
    }
    // With lowerBound 0, bounds 1 and 0 change one entry and give S_OK; S_FALSE means every bound
    // already matched.
    return CHECK_HRESULT(changed ? S_OK : S_FALSE);
}

HRESULT SafeArrayToList(const CSafeArray& array, CDWordList& list)
{
    list.RemoveAll();
    return CHECK_HRESULT(ForEachDWord(array, [&list](DWORD value) { list.AddTail(value); }));
}

HRESULT SafeArrayToList(SAFEARRAY* array, CDWordList& list)
{
    return SafeArrayToList(CSafeArray(array, false), list);
}

HRESULT SafeArrayToSet(const CSafeArray& array, CDWordMap& map)
{
    map.RemoveAll();
    // Keyed by value, so duplicates collapse: 3, 5, 3 leaves two entries.
    return CHECK_HRESULT(ForEachDWord(array, [&map](DWORD value) { map[value] = value; }));
}

HRESULT SafeArrayToSet(SAFEARRAY* array, CDWordMap& map)
{
    return SafeArrayToSet(CSafeArray(array, false), map);
}

HRESULT SafeArrayToStringSet(const CSafeArray& array, CStringMap& map)
{
    map.RemoveAll();
    if (!array.IsVector() || !HasTextElements(array))
        return CHECK_HRESULT(E_INVALIDARG);
    LONG lower = 0;
    LONG upper = 0;
    HRESULT hr = GetVectorBounds(array, lower, upper);
    if (FAILED(hr))
        return hr;
    for (LONG index = lower; index <= upper; ++index)
    {
        CComBSTR text;
        // The element comes back as a copy of the BSTR, which text frees on each pass.
        hr = array.GetElementAt(index, &text);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        const CString narrow = Narrow(text);
        map[narrow] = narrow;
    }
    return S_OK;
}

HRESULT SafeArrayToStringSet(SAFEARRAY* array, CStringMap& map)
{
    return SafeArrayToStringSet(CSafeArray(array, false), map);
}

HRESULT StringSetToSafeArray(const CStringMap& map, CSafeArray& out)
{
    // out must be empty, since CreateVector raises otherwise.
    if (!out.CreateVector(VT_VARIANT, 0, static_cast<ULONG>(map.GetCount())))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    LONG stored = 0;
    // stored advances in the for-increment; GetNextMapValue moves position on and sets it to NULL
    // after the last entry.
    for (POSITION position = map.GetStartPosition(); position != nullptr; ++stored)
    {
        CComVariant value;
        value.bstrVal = GetNextMapValue(map, position).AllocSysString();
        value.vt = VT_BSTR;
        // PutElement stores a copy; value frees its own BSTR at the end of the pass.
        const HRESULT hr = out.PutElementAt(stored, &value);
        if (FAILED(hr))
        {
            // The half-filled vector is destroyed, leaving out empty.
            out.Destroy();
            return CHECK_HRESULT(hr);
        }
    }
    EnsureArgument(stored == map.GetCount());
    return S_OK;
}

// The key is read only because GetNextAssoc fills both.
CString GetNextMapValue(const CStringMap& map, POSITION& position)
{
    CString key;
    CString value;
    map.GetNextAssoc(position, key, value);
    return value;
}
