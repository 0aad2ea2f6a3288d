/*
 * Reads and writes IDictionary contents: single items by string key with conversion to fixed
 * types, whole dictionaries copied to and from map classes, and saving and loading through a
 * stream. Whole-dictionary reads fetch Keys() once, lock the key array and check its size against
 * Count, then look up each item by its exact key. The ArgTo functions convert an automation
 * argument to a C++ type; an optional argument that arrives as VT_ERROR counts as left out. Failed
 * dictionary calls mostly throw through ThrowComError, while conversion and stream failures come
 * back as HRESULTs.
 */
#include "foundation/com/Scripting.h"

#include "foundation/com/ComStreams.h"
#include "foundation/com/ErrorTexts.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/variant/VariantConversion.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

namespace
{
// The item functions' key: a BSTR in the thread's ANSI code page; NULL stays empty.
CComVariant ItemKey(LPCSTR key)
{
    CComVariant variant;
    if (key != nullptr)
    {
        variant.vt = VT_BSTR;
        // AllocSysString widens the text. The VARIANT owns the BSTR and frees it when it goes.
        variant.bstrVal = CString(key).AllocSysString();
    }
    return variant;
}

void ThrowIfFailedCall(HRESULT hr)
{
    if (FAILED(hr))
        ThrowComError(hr);
}

CComVariant CopyOf(const VARIANT& value)
{
    CComVariant copy;
    // VariantCopy makes a deep copy, so the result owns its own string, array or interface
    // reference.
    ThrowIfFailedCall(VariantCopy(&copy, const_cast<VARIANT*>(&value)));
    return copy;
}

LONG GetCount(IDictionary* dictionary)
{
    long count = 0;
    ThrowIfFailedCall(dictionary->get_Count(&count));
    return count;
}

CString NarrowText(const VARIANT& text)
{
    // A null BSTR reads as empty text.
    return CString(text.bstrVal != nullptr ? text.bstrVal : L"");
}

// The keys array of a dictionary, locked while it is read.
class CLockedKeys
{
public:
    // keys must hold a one-dimensional array of VARIANTs (perhaps by reference).
    static SAFEARRAY* ArrayOf(const VARIANT& keys)
    {
        if (keys.vt == (VT_ARRAY | VT_VARIANT))
            return keys.parray;
        // A by-reference array whose pointer is null is treated as no array.
        if (keys.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT) && keys.pparray != nullptr)
            return *keys.pparray;
        return nullptr;
    }
    static bool IsVector(SAFEARRAY* array) { return array != nullptr && SafeArrayGetDim(array) == 1; }

    // The lock holds pvData in place for the loop. A failed lock throws from the constructor, so
    // the destructor never unlocks an array that was not locked.
    explicit CLockedKeys(SAFEARRAY* array) : m_array(array) { ThrowIfFailedCall(SafeArrayLock(array)); }
    ~CLockedKeys() { SafeArrayUnlock(m_array); }
    CLockedKeys(const CLockedKeys&) = delete;
    CLockedKeys& operator=(const CLockedKeys&) = delete;

    LONG Lower() const { return m_array->rgsabound[0].lLbound; }
    LONG Count() const { return static_cast<LONG>(m_array->rgsabound[0].cElements); }
    // Indexes are the array's own, starting at Lower(). The subtraction turns them into offsets:
    // with a lower bound of 1, index 1 reads element 0.
    const VARIANT& operator[](LONG index) const { return static_cast<const VARIANT*>(m_array->pvData)[index - Lower()]; }

private:
    SAFEARRAY* m_array;
};

// Calls copy(key, item) for every entry in the order of Keys(), each item read with
// the key exactly as Keys() gave it.
template <class CopyEntry>
void ForEachEntry(IDictionary* dictionary, CopyEntry copy)
{
    EnsureArgument(dictionary != nullptr);
    // An empty dictionary returns before Keys() is called.
    if (GetCount(dictionary) == 0)
        return;
    CComVariant keys;
    ThrowIfFailedCall(dictionary->Keys(&keys));
    SAFEARRAY* array = CLockedKeys::ArrayOf(keys);
    if (!CLockedKeys::IsVector(array))
        ThrowComError(E_INVALIDARG);
    CLockedKeys locked(array);
    // A key count that differs from Count fails the argument check, so no entry is copied.
    EnsureArgument(locked.Count() == GetCount(dictionary));
    for (LONG index = locked.Lower(); index < locked.Lower() + locked.Count(); ++index)
    {
        // A copy, so callbacks may change the key's type without touching the locked array.
        CComVariant key(locked[index]);
        CComVariant item;
        ThrowIfFailedCall(dictionary->get_Item(&key, &item));
        copy(key, item);
    }
}

void ChangeTypeOrThrow(CComVariant& value, VARTYPE type)
{
    // Converts in place. A value that cannot be converted throws rather than being skipped.
    if (value.vt != type)
        ThrowIfFailedCall(VariantChangeType(&value, &value, 0, type));
}

CString TextKey(CComVariant& key, bool upperCase)
{
    ChangeTypeOrThrow(key, VT_BSTR);
    CString text = NarrowText(key);
    // Upper-casing comes after conversion, so keys that differ only in case collapse into one map
    // entry; the later one in Keys() order wins.
    if (upperCase)
        text.MakeUpper();
    return text;
}

template <class Value, class Map, class ToItem>
void AddEntries(const Map& map, IDictionary* dictionary, bool removeAllFirst, ToItem toItem)
{
    EnsureArgument(dictionary != nullptr);
    if (removeAllFirst)
        ThrowIfFailedCall(dictionary->RemoveAll());
    for (POSITION position = map.GetStartPosition(); position != nullptr;)
    {
        CString key;
        Value value;
        map.GetNextAssoc(position, key, value);
        // Keys always go into the dictionary as BSTR strings.
        CComVariant keyVariant(key.GetString());
        CComVariant item = toItem(value);
        // Add fails on a key that already exists, which throws. With removeAllFirst false, the
        // dictionary must hold none of the map's keys.
        ThrowIfFailedCall(dictionary->Add(&keyVariant, &item));
    }
}

// A converted copy of an argument, or S_FALSE for a left-out optional one.
HRESULT ConvertArgument(const VARIANT& source, CComVariant& converted, VARTYPE target, bool optional)
{
    // A left-out optional argument arrives as VT_ERROR. converted stays empty and the caller's
    // output is untouched.
    if (optional && source.vt == VT_ERROR)
        return S_FALSE;
    const HRESULT hr = VariantChangeTypePlus(&converted, &source, VariantDereference, target);
    // Any success code from the conversion becomes S_OK, so S_FALSE can only mean a left-out
    // argument.
    return FAILED(hr) ? CHECK_HRESULT(hr) : S_OK;
}

template <class T, class Read>
HRESULT ArgumentTo(const VARIANT& source, T& out, VARTYPE target, bool optional, Read read)
{
    CComVariant converted;
    const HRESULT hr = ConvertArgument(source, converted, target, optional);
    // read runs only on S_OK. On S_FALSE or a failure, out keeps its old value.
    if (hr == S_OK)
        out = read(converted);
    return hr;
}
} // namespace

HRESULT GetDictionaryItem(IDictionary* dictionary, LPCSTR key, VARIANT* out, HRESULT missing)
{
    EnsureArgument(dictionary != nullptr && out != nullptr);
    CComVariant keyVariant = ItemKey(key);
    VARIANT_BOOL exists = VARIANT_FALSE;
    ThrowIfFailedCall(dictionary->Exists(&keyVariant, &exists));
    // Exists is asked first, so an absent key yields the missing code instead of a read of an
    // absent key.
    if (exists != VARIANT_FALSE)
        return dictionary->get_Item(&keyVariant, out);
    // missing may be a success code such as S_FALSE. It still passes the trap check.
    return CHECK_HRESULT(missing);
}

namespace
{
template <class T, class Store>
HRESULT GetConvertedItem(IDictionary* dictionary, LPCSTR key, T& out, HRESULT missing, VARTYPE target, Store store)
{
    CComVariant item;
    HRESULT hr = GetDictionaryItem(dictionary, key, &item, missing);
    // Comparing with missing catches a success-coded miss. With missing = S_FALSE, an absent key
    // returns S_FALSE here and out is left alone.
    if (SUCCEEDED(hr) && hr != missing)
    {
        CComVariant converted;
        // Flags are 0 here, so no dereference flag is passed as ConvertArgument passes one.
        hr = VariantChangeTypePlus(&converted, &item, 0, target);
        if (SUCCEEDED(hr))
        {
            store(converted, out);
            return S_OK;
        }
    }
    return CHECK_HRESULT(hr);
}
} // namespace

HRESULT GetDictionaryUShort(IDictionary* dictionary, LPCSTR key, USHORT* out, HRESULT missing)
{
    EnsureArgument(out != nullptr);
    return GetConvertedItem(dictionary, key, *out, missing, VT_UI2,
                            [](const VARIANT& value, USHORT& target) { target = value.uiVal; });
}

HRESULT GetDictionaryULong(IDictionary* dictionary, LPCSTR key, ULONG* out, HRESULT missing)
{
    EnsureArgument(out != nullptr);
    return GetConvertedItem(dictionary, key, *out, missing, VT_UI4,
                            [](const VARIANT& value, ULONG& target) { target = value.ulVal; });
}

HRESULT GetDictionaryString(IDictionary* dictionary, LPCSTR key, CString& out, HRESULT missing)
{
    return GetConvertedItem(dictionary, key, out, missing, VT_BSTR,
                            [](const VARIANT& value, CString& target) { target = NarrowText(value); });
}

bool HasDictionaryItem(IDictionary* dictionary, LPCSTR key)
{
    EnsureArgument(dictionary != nullptr);
    CComVariant keyVariant = ItemKey(key);
    VARIANT_BOOL exists = VARIANT_FALSE;
    ThrowIfFailedCall(dictionary->Exists(&keyVariant, &exists));
    return exists != VARIANT_FALSE;
}

HRESULT PutDictionaryItem(IDictionary* dictionary, LPCSTR key, const VARIANT& value)
{
    EnsureArgument(dictionary != nullptr);
    CComVariant keyVariant = ItemKey(key);
    // The value is copied, so the caller keeps ownership of its own VARIANT.
    CComVariant copy = CopyOf(value);
    return dictionary->put_Item(&keyVariant, &copy);
}

HRESULT PutDictionaryLong(IDictionary* dictionary, LPCSTR key, LONG value)
{
    // A CComVariant made from a long has type VT_I4; in PutDictionaryULong, one made from an
    // unsigned long has VT_UI4.
    return PutDictionaryItem(dictionary, key, CComVariant(static_cast<long>(value)));
}

HRESULT PutDictionaryULong(IDictionary* dictionary, LPCSTR key, ULONG value)
{
    return PutDictionaryItem(dictionary, key, CComVariant(static_cast<unsigned long>(value)));
}

void DictionaryToLongKeyMap(IDictionary* dictionary, CLongKeyVariantMap& map)
{
    // The map is emptied first, so after a throw partway through it holds only the entries copied
    // so far.
    map.RemoveAll();
    ForEachEntry(dictionary, [&map](CComVariant& key, const CComVariant& item) {
        // Keys are converted to VT_I4. A key that cannot be converted throws.
        ChangeTypeOrThrow(key, VT_I4);
        map[key.lVal] = CopyOf(item);
    });
}

void DictionaryToVariantMap(IDictionary* dictionary, CPropertyMap& map, bool upperCaseKeys)
{
    map.RemoveAll();
    ForEachEntry(dictionary, [&map, upperCaseKeys](CComVariant& key, const CComVariant& item) {
        map[TextKey(key, upperCaseKeys)] = CopyOf(item);
    });
}

void DictionaryToStringMap(IDictionary* dictionary, CMapStringToString& map, bool upperCaseKeys)
{
    map.RemoveAll();
    ForEachEntry(dictionary, [&map, upperCaseKeys](CComVariant& key, const CComVariant& item) {
        CComVariant text = CopyOf(item);
        // Items are converted to text as well. An item with no string form throws.
        ChangeTypeOrThrow(text, VT_BSTR);
        map[TextKey(key, upperCaseKeys)] = NarrowText(text);
    });
}

void VariantMapToDictionary(const CPropertyMap& map, IDictionary* dictionary, bool removeAllFirst)
{
    AddEntries<CComVariant>(map, dictionary, removeAllFirst, [](const CComVariant& value) { return CopyOf(value); });
}

void StringMapToDictionary(const CMapStringToString& map, IDictionary* dictionary, bool removeAllFirst)
{
    AddEntries<CString>(map, dictionary, removeAllFirst,
                        [](const CString& value) { return CComVariant(value.GetString()); });
}

HRESULT SaveDictionary(IStream* stream, IDictionary* dictionary)
{
    EnsureArgument(stream != nullptr && dictionary != nullptr);
    const LONG count = GetCount(dictionary);
    // Stream layout: the LONG count as raw bytes, then key and item VARIANTs alternating in Keys()
    // order. LoadDictionary reads the same layout.
    HRESULT hr = stream->Write(&count, sizeof count, nullptr);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // An empty dictionary writes only the count.
    if (count == 0)
        return S_OK;
    CComVariant keys;
    ThrowIfFailedCall(dictionary->Keys(&keys));
    SAFEARRAY* array = CLockedKeys::ArrayOf(keys);
    if (!CLockedKeys::IsVector(array))
        return CHECK_HRESULT(E_INVALIDARG);
    CLockedKeys locked(array);
    // A key array whose size differs from the count already written fails the argument check,
    // leaving only the count in the stream.
    EnsureArgument(locked.Count() == count);
    for (LONG index = locked.Lower(); index < locked.Lower() + locked.Count(); ++index)
    {
        CComVariant key(locked[index]);
        CComVariant item;
        hr = dictionary->get_Item(&key, &item);
        if (SUCCEEDED(hr))
            hr = WriteVariantToStream(stream, &key);
        if (SUCCEEDED(hr))
            hr = WriteVariantToStream(stream, &item);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
    }
    return S_OK;
}

HRESULT LoadDictionary(IStream* stream, IDictionary* dictionary)
{
    EnsureArgument(stream != nullptr && dictionary != nullptr);
    // The dictionary is cleared before reading, so a failed load leaves it holding only the
    // entries read before the failure.
    ThrowIfFailedCall(dictionary->RemoveAll());
    LONG count = 0;
    ULONG read = 0;
    HRESULT hr = stream->Read(&count, sizeof count, &read);
    // A short read of the count counts as a failure.
    if (SUCCEEDED(hr) && read != sizeof count)
        hr = E_FAIL;
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // The count only bounds the loop: each entry must be in the stream to be added.
    for (LONG index = 0; index < count; ++index)
    {
        CComVariant key;
        CComVariant item;
        hr = ReadVariantFromStream(stream, &key);
        if (SUCCEEDED(hr))
            hr = ReadVariantFromStream(stream, &item);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        // A duplicate key in the stream makes Add fail, which throws.
        ThrowIfFailedCall(dictionary->Add(&key, &item));
    }
    return S_OK;
}

HRESULT CopyArgument(const VARIANT& source, VARIANT* destination, bool optional)
{
    EnsureArgument(destination != nullptr);
    // S_FALSE marks a left-out optional argument; destination is not written.
    if (optional && source.vt == VT_ERROR)
        return S_FALSE;
    // VariantCopyInd copies through a by-reference source, so destination holds the value itself.
    const HRESULT hr = VariantCopyInd(destination, const_cast<VARIANT*>(&source));
    return FAILED(hr) ? CHECK_HRESULT(hr) : S_OK;
}

HRESULT ArgToShort(const VARIANT& source, short& out, bool optional)
{
    return ArgumentTo(source, out, VT_I2, optional, [](const VARIANT& value) { return value.iVal; });
}

HRESULT ArgToUShort(const VARIANT& source, unsigned short& out, bool optional)
{
    return ArgumentTo(source, out, VT_UI2, optional, [](const VARIANT& value) { return value.uiVal; });
}

HRESULT ArgToLong(const VARIANT& source, long& out, bool optional)
{
    return ArgumentTo(source, out, VT_I4, optional, [](const VARIANT& value) { return value.lVal; });
}

HRESULT ArgToULong(const VARIANT& source, unsigned long& out, bool optional)
{
    return ArgumentTo(source, out, VT_UI4, optional, [](const VARIANT& value) { return value.ulVal; });
}

HRESULT ArgToFloat(const VARIANT& source, float& out, bool optional)
{
    return ArgumentTo(source, out, VT_R4, optional, [](const VARIANT& value) { return value.fltVal; });
}

HRESULT ArgToDouble(const VARIANT& source, double& out, VARTYPE target, bool optional)
{
    // Only these two targets are accepted, because the read picks dblVal or date by target.
    EnsureArgument(target == VT_R8 || target == VT_DATE);
    return ArgumentTo(source, out, target, optional,
                      [target](const VARIANT& value) { return target == VT_R8 ? value.dblVal : value.date; });
}

HRESULT ArgToDispatch(const VARIANT& source, CComPtr<IDispatch>& out, bool optional)
{
    // The CComPtr assignment adds its own reference before converted releases its one.
    return ArgumentTo(source, out, VT_DISPATCH, optional, [](const VARIANT& value) { return value.pdispVal; });
}

HRESULT ArgToBSTR(const VARIANT& source, BSTR* out, bool optional)
{
    EnsureArgument(out != nullptr);
    CComVariant converted;
    const HRESULT hr = ConvertArgument(source, converted, VT_BSTR, optional);
    if (hr == S_OK)
    {
        *out = converted.bstrVal;
        converted.vt = VT_EMPTY; // the caller owns the text now
    }
    return hr;
}

HRESULT ArgToString(const VARIANT& source, CString& out, bool optional)
{
    return ArgumentTo(source, out, VT_BSTR, optional, [](const VARIANT& value) { return NarrowText(value); });
}

HRESULT ArgToBool(const VARIANT& source, bool& out, bool optional)
{
    // VARIANT_TRUE and any other nonzero value give true.
    return ArgumentTo(source, out, VT_BOOL, optional, [](const VARIANT& value) { return value.boolVal != 0; });
}
