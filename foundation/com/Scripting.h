// Functions for code that works with a scripting-runtime dictionary (IDictionary) or
// receives OLE Automation arguments as VARIANTs: typed item reads and writes by a narrow
// key, copies between a dictionary and the class library's maps, a dictionary saved to
// and loaded from a COM stream, and VARIANT arguments converted to fixed types, where an
// optional argument that was left out arrives as VT_ERROR.
//
// Failing dictionary operations (other than the raw item reads and writes, whose result
// is returned) raise _com_error; broken preconditions raise CInvalidArgException.
#pragma once

#include "foundation/mixins/PropertyMapPersistable.h"
#include "idl/ScriptingDictionary.h"
#include "platform/ComPtr.h"
#include "platform/MapStringToString.h"

#include <windows.h>
#include <objidl.h>

using CLongKeyVariantMap = CMap<LONG, LONG, CComVariant, const CComVariant&>;

// The item when the key exists (the dictionary's own result), else missing (checked).
HRESULT GetDictionaryItem(IDictionary* dictionary, LPCSTR key, VARIANT* out, HRESULT missing);
// The item converted; out is unchanged unless S_OK is returned. missing must be a code
// of its own (not S_OK), or a found item would look missing.
HRESULT GetDictionaryUShort(IDictionary* dictionary, LPCSTR key, USHORT* out, HRESULT missing);
HRESULT GetDictionaryULong(IDictionary* dictionary, LPCSTR key, ULONG* out, HRESULT missing);
HRESULT GetDictionaryString(IDictionary* dictionary, LPCSTR key, CString& out, HRESULT missing);
bool HasDictionaryItem(IDictionary* dictionary, LPCSTR key);
// The dictionary adds a key that is new.
HRESULT PutDictionaryItem(IDictionary* dictionary, LPCSTR key, const VARIANT& value);
HRESULT PutDictionaryLong(IDictionary* dictionary, LPCSTR key, LONG value);
HRESULT PutDictionaryULong(IDictionary* dictionary, LPCSTR key, ULONG value);

// The emptied map receives every entry; each item is read with its key as the
// dictionary gave it, then the key is converted.
void DictionaryToLongKeyMap(IDictionary* dictionary, CLongKeyVariantMap& map);
void DictionaryToVariantMap(IDictionary* dictionary, CPropertyMap& map, bool upperCaseKeys);
void DictionaryToStringMap(IDictionary* dictionary, CMapStringToString& map, bool upperCaseKeys);
// Adds every entry (after emptying the dictionary when asked); a key the dictionary has
// already raises _com_error.
void VariantMapToDictionary(const CPropertyMap& map, IDictionary* dictionary, bool removeAllFirst);
void StringMapToDictionary(const CMapStringToString& map, IDictionary* dictionary, bool removeAllFirst);

// Stream form: a 4-byte item count, then key and item of each entry in the order of
// Keys(), each in the VARIANT stream form. Loading empties the dictionary first, creates
// no object from the stream (a stored object gives E_ACCESSDENIED) and allocates
// nothing for the count; a short stream fails, keeping the entries read so far.
HRESULT SaveDictionary(IStream* stream, IDictionary* dictionary);
HRESULT LoadDictionary(IStream* stream, IDictionary* dictionary);

// Arguments: with optional true a VT_ERROR argument gives S_FALSE and leaves the output
// unchanged; a failed conversion is returned, the output unchanged.
HRESULT CopyArgument(const VARIANT& source, VARIANT* destination, bool optional);
HRESULT ArgToShort(const VARIANT& source, short& out, bool optional);
HRESULT ArgToUShort(const VARIANT& source, unsigned short& out, bool optional);
HRESULT ArgToLong(const VARIANT& source, long& out, bool optional);
HRESULT ArgToULong(const VARIANT& source, unsigned long& out, bool optional);
HRESULT ArgToFloat(const VARIANT& source, float& out, bool optional);
// target VT_R8 or VT_DATE; any other raises CInvalidArgException before anything else.
HRESULT ArgToDouble(const VARIANT& source, double& out, VARTYPE target, bool optional);
// The pointer held before is released; the new one is kept with a reference of its own.
HRESULT ArgToDispatch(const VARIANT& source, CComPtr<IDispatch>& out, bool optional);
// A new BSTR the caller frees with SysFreeString.
HRESULT ArgToBSTR(const VARIANT& source, BSTR* out, bool optional);
HRESULT ArgToString(const VARIANT& source, CString& out, bool optional);
HRESULT ArgToBool(const VARIANT& source, bool& out, bool optional);
