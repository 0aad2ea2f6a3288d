/*
 * Helpers that put simple questions to COM objects and GUIDs: a reference-count probe, a
 * multi-interface query that prefers the object's IMultiQI and otherwise falls back to one
 * QueryInterface per entry, and the string form of a GUID. The object checks raise through
 * ThrowOleException before any call on the object is made.
 */
#include "foundation/com/ComObjectFunctions.h"

#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

namespace
{
void EnsureObject(IUnknown* object)
{
    if (object == nullptr)
        ThrowOleException(E_FAIL);
}
} // namespace

ULONG GetComRefCount(IUnknown* object)
{
    EnsureObject(object);
    // AddRef then Release leaves the count where it was and returns it: with 3 references, AddRef
    // gives 4 and Release returns 3.
    object->AddRef();
    return object->Release();
}

HRESULT QueryMultipleInterfaces(IUnknown* object, ULONG count, MULTI_QI* entries)
{
    EnsureObject(object);
    CComPtr<IMultiQI> multi;
    if (SUCCEEDED(object->QueryInterface(IID_IMultiQI, reinterpret_cast<void**>(&multi))))
        return multi->QueryMultipleInterfaces(count, entries);
    return QueryInterfacesOneByOne(object, count, entries);
}

HRESULT QueryInterfacesOneByOne(IUnknown* object, ULONG count, MULTI_QI* entries)
{
    EnsureObject(object);
    EnsureArgument(count == 0 || entries != nullptr);
    ULONG succeeded = 0;
    for (ULONG i = 0; i < count; ++i)
    {
        MULTI_QI& entry = entries[i];
        EnsureArgument(entry.pIID != nullptr);
        // The slot is cleared first and again on failure, so a failed entry never carries a
        // pointer the caller would release.
        entry.pItf = nullptr;
        entry.hr = object->QueryInterface(*entry.pIID, reinterpret_cast<void**>(&entry.pItf));
        if (FAILED(entry.hr))
            entry.pItf = nullptr;
        else
            ++succeeded;
    }
    // With count 0 the loop never runs and 0 == 0 gives S_OK; with 3 entries of which 2 succeed
    // the result is S_FALSE.
    if (succeeded == count)
        return S_OK;
    return succeeded > 0 ? S_FALSE : E_NOINTERFACE;
}

CString StringFromGuid(REFGUID guid)
{
    CComTaskMemPtr<OLECHAR> text;
    if (FAILED(StringFromCLSID(guid, &text)))
        return CString();
    return CString(text.Get());
}
