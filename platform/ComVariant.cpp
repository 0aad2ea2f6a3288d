/*
 * Wraps a VARIANT whose value it owns: constructors and assignments set the type tag and the
 * matching union member, copies go through VariantCopy and throw on failure, and moves take the
 * bytes and reinitialise the source. WriteToStream writes the VARTYPE followed by the value in one
 * of four forms: raw bytes for fixed-size types, nothing for empty and null, the persisted object
 * for interfaces, and otherwise the value converted to a BSTR. ReadFromStream reads the same forms
 * back and builds the result in a local variant that is attached only on success, so a failure
 * leaves the old value in place.
 */
#include "platform/ComVariant.h"

#include "platform/ComBSTR.h"
#include "platform/ComPtr.h"
#include "platform/OleException.h"

#include <cstring>
#include <utility>

namespace {

// Bytes of the values that are streamed raw; 0 for the others.
ULONG RawSize(VARTYPE type) noexcept
{
    // Each size is the width of the union member the type uses; the bytes are streamed from bVal,
    // the start of the union, so VT_I4 writes 4 bytes and VT_R8 writes 8.
    switch (type) {
    case VT_UI1:
    case VT_I1:
        return 1;
    case VT_BOOL:
    case VT_I2:
    case VT_UI2:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
        return 8;
    default:
        return 0;
    }
}

HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size) noexcept
{
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr))
        return hr;
    // A short read, for example 2 of 4 bytes at the end of the stream, is a failure rather than a
    // partial value.
    return read == size ? S_OK : E_FAIL;
}

VARIANT* Mutable(const VARIANT* v) noexcept
{
    return const_cast<VARIANT*>(v); // the OLE Automation API takes non-const pointers
}

} // namespace

CComVariant::CComVariant() noexcept
{
    VariantInit(this);
}

// Delegating to the default constructor first makes the variant VT_EMPTY, so VariantCopy has a
// valid destination to clear.
CComVariant::CComVariant(const CComVariant& other) : CComVariant()
{
    CopyOrThrow(other);
}

CComVariant::CComVariant(const VARIANT& other) : CComVariant()
{
    CopyOrThrow(other);
}

CComVariant::CComVariant(CComVariant&& other) noexcept
{
    // Bitwise takeover: the source is reset to VT_EMPTY so only this variant owns any BSTR or
    // interface.
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
}

CComVariant::CComVariant(LPCOLESTR text) : CComVariant()
{
    SetText(text);
}

CComVariant::CComVariant(LPCSTR text) : CComVariant()
{
    CComBSTR wide(text);
    vt = VT_BSTR;
    bstrVal = wide.Detach();
}

CComVariant::CComVariant(bool value) noexcept : CComVariant()
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(char value) noexcept : CComVariant()
{
    vt = VT_I1;
    cVal = value;
}

CComVariant::CComVariant(BYTE value) noexcept : CComVariant()
{
    vt = VT_UI1;
    bVal = value;
}

CComVariant::CComVariant(short value) noexcept : CComVariant()
{
    vt = VT_I2;
    iVal = value;
}

CComVariant::CComVariant(unsigned short value) noexcept : CComVariant()
{
    vt = VT_UI2;
    uiVal = value;
}

CComVariant::CComVariant(int value) noexcept : CComVariant()
{
    vt = VT_I4;
    lVal = value;
}

CComVariant::CComVariant(unsigned int value) noexcept : CComVariant()
{
    vt = VT_UI4;
    ulVal = value;
}

CComVariant::CComVariant(long value, VARTYPE type) noexcept : CComVariant()
{
    // Any type other than VT_ERROR gives VT_I4; with VT_ERROR the value is kept as an SCODE in the
    // same 4-byte member.
    vt = type == VT_ERROR ? VT_ERROR : VT_I4;
    lVal = value;
}

CComVariant::CComVariant(unsigned long value) noexcept : CComVariant()
{
    vt = VT_UI4;
    ulVal = value;
}

CComVariant::CComVariant(LONGLONG value) noexcept : CComVariant()
{
    vt = VT_I8;
    llVal = value;
}

CComVariant::CComVariant(ULONGLONG value) noexcept : CComVariant()
{
    vt = VT_UI8;
    ullVal = value;
}

CComVariant::CComVariant(float value) noexcept : CComVariant()
{
    vt = VT_R4;
    fltVal = value;
}

CComVariant::CComVariant(double value, VARTYPE type) noexcept : CComVariant()
{
    // Likewise VT_DATE keeps the double as a date, and any other type gives VT_R8.
    vt = type == VT_DATE ? VT_DATE : VT_R8;
    dblVal = value;
}

CComVariant::CComVariant(IUnknown* object) noexcept : CComVariant()
{
    vt = VT_UNKNOWN;
    punkVal = object;
    // The variant holds a reference of its own, released by Clear.
    if (object)
        object->AddRef();
}

CComVariant::CComVariant(IDispatch* object) noexcept : CComVariant()
{
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object)
        object->AddRef();
}

CComVariant::~CComVariant()
{
    Clear();
}

CComVariant& CComVariant::operator=(const CComVariant& other)
{
    // Self-assignment is skipped, since VariantCopy would clear the source it is about to copy.
    if (this != &other)
        CopyOrThrow(other);
    return *this;
}

CComVariant& CComVariant::operator=(const VARIANT& other)
{
    if (static_cast<const VARIANT*>(this) != &other)
        CopyOrThrow(other);
    return *this;
}

CComVariant& CComVariant::operator=(CComVariant&& other) noexcept
{
    if (this != &other) {
        Clear();
        // The old value is released first, then the source's bytes are taken and the source reset.
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
        VariantInit(&other);
    }
    return *this;
}

CComVariant& CComVariant::operator=(LPCOLESTR text)
{
    SetText(text);
    return *this;
}

CComVariant& CComVariant::operator=(LPCSTR text)
{
    CComBSTR wide(text);
    Clear();
    vt = VT_BSTR;
    bstrVal = wide.Detach();
    return *this;
}

bool CComVariant::operator==(const VARIANT& other) const noexcept
{
    // Two nulls compare equal before the type check.
    if (vt == VT_NULL && other.vt == VT_NULL)
        return true;
    if (vt != other.vt)
        return false;
    switch (vt) {
    // These four types are compared member by member instead of through VarCmp.
    case VT_I1:
        return cVal == other.cVal;
    case VT_UI2:
        return uiVal == other.uiVal;
    case VT_UI4:
        return ulVal == other.ulVal;
    case VT_UI8:
        return ullVal == other.ullVal;
    default:
        // Every other type goes to VarCmp with the user's default locale; only VARCMP_EQ counts,
        // so a comparison error means unequal.
        return VarCmp(Mutable(this), Mutable(&other), LOCALE_USER_DEFAULT, 0) ==
               static_cast<HRESULT>(VARCMP_EQ);
    }
}

HRESULT CComVariant::Clear() noexcept
{
    return VariantClear(this);
}

HRESULT CComVariant::Copy(const VARIANT* source) noexcept
{
    if (!source)
        return E_POINTER;
    if (source == this)
        return S_OK;
    // VariantCopy releases this variant's old value before copying.
    return VariantCopy(this, Mutable(source));
}

HRESULT CComVariant::Attach(VARIANT* source) noexcept
{
    if (!source)
        return E_POINTER;
    if (source == this)
        return S_OK;
    // If the old value cannot be cleared, the source is left untouched and still owns its value.
    HRESULT hr = Clear();
    if (FAILED(hr))
        return hr;
    std::memcpy(static_cast<VARIANT*>(this), source, sizeof(VARIANT));
    VariantInit(source);
    return S_OK;
}

HRESULT CComVariant::Detach(VARIANT* target) noexcept
{
    if (!target)
        return E_POINTER;
    if (target == this)
        return S_OK;
    // The target's old value is released first; a failure leaves both variants as they were.
    HRESULT hr = VariantClear(target);
    if (FAILED(hr))
        return hr;
    std::memcpy(target, static_cast<VARIANT*>(this), sizeof(VARIANT));
    VariantInit(this);
    return S_OK;
}

HRESULT CComVariant::ChangeType(VARTYPE type, const VARIANT* source) noexcept
{
    // A null source converts this variant in place.
    return VariantChangeType(this, Mutable(source ? source : this), 0, type);
}

HRESULT CComVariant::WriteToStream(IStream* stream) const noexcept
{
    if (!stream)
        return E_POINTER;
    // Every stream record starts with the 2-byte VARTYPE.
    HRESULT hr = stream->Write(&vt, sizeof vt, nullptr);
    if (FAILED(hr))
        return hr;
    if (ULONG size = RawSize(vt))
        return stream->Write(&bVal, size, nullptr);
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        CComPtr<IPersistStream> persist;
        // A null interface passes a null persist pointer to OleSaveToStream; the reader maps
        // CLSID_NULL back to a null object.
        if (punkVal) {
            hr = punkVal->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
            if (FAILED(hr))
                return hr;
        }
        return OleSaveToStream(persist, stream);
    }
    default: {
        CComVariant text;
        // Other types, VT_BSTR included, are written as their string form; the reader converts
        // that back to the recorded type.
        hr = text.ChangeType(VT_BSTR, this);
        if (FAILED(hr))
            return hr;
        CComBSTR holder;
        // The BSTR moves to holder and text is set to VT_EMPTY, so the string is freed once.
        holder.Attach(text.bstrVal);
        text.vt = VT_EMPTY;
        return holder.WriteToStream(stream);
    }
    }
}

HRESULT CComVariant::ReadFromStream(IStream* stream, const CLSID* const* allowedClasses,
                                    ULONG allowedCount) noexcept
{
    if (!stream)
        return E_POINTER;
    VARTYPE type = VT_EMPTY;
    HRESULT hr = ReadExactly(stream, &type, sizeof type);
    if (FAILED(hr))
        return hr;
    CComVariant value;
    // The raw bytes land in a fresh variant's union, and its tag is set only after they all
    // arrived.
    if (ULONG size = RawSize(type)) {
        hr = ReadExactly(stream, &value.bVal, size);
        if (FAILED(hr))
            return hr;
        value.vt = type;
        return Attach(&value);
    }
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
        value.vt = type;
        return Attach(&value);
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        CLSID clsid = CLSID_NULL;
        hr = ReadClassStm(stream, &clsid);
        if (FAILED(hr))
            return hr;
        if (IsEqualCLSID(clsid, CLSID_NULL)) {
            value.vt = type;
            value.punkVal = nullptr;
            return Attach(&value);
        }
        bool allowed = false;
        // A null entry in allowedClasses matches nothing; with allowedCount 0 every non-null class
        // is refused with E_ACCESSDENIED before any object is created.
        for (ULONG i = 0; i < allowedCount && !allowed; ++i)
            allowed = allowedClasses[i] && IsEqualCLSID(*allowedClasses[i], clsid);
        if (!allowed)
            return E_ACCESSDENIED;
        CComPtr<IPersistStream> persist;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPersistStream,
                              reinterpret_cast<void**>(&persist));
        if (SUCCEEDED(hr))
            hr = persist->Load(stream);
        if (FAILED(hr))
            return hr;
        const IID& iid = type == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
        // The object is stored as IDispatch or IUnknown to match the recorded type, and value owns
        // that reference.
        hr = persist->QueryInterface(iid, reinterpret_cast<void**>(&value.punkVal));
        if (FAILED(hr))
            return hr;
        value.vt = type;
        return Attach(&value);
    }
    default: {
        CComBSTR text;
        hr = text.ReadFromStream(stream);
        if (FAILED(hr))
            return hr;
        value.vt = VT_BSTR;
        value.bstrVal = text.Detach();
        // A string record is converted back to its recorded type; a conversion failure discards
        // the value.
        if (type != VT_BSTR) {
            hr = value.ChangeType(type);
            if (FAILED(hr))
                return hr;
        }
        return Attach(&value);
    }
    }
}

void CComVariant::CopyOrThrow(const VARIANT& source)
{
    HRESULT hr = VariantCopy(this, Mutable(&source));
    if (FAILED(hr)) {
        // Before the throw the variant holds VT_ERROR with the failing HRESULT, giving the
        // destructor a valid value to clear.
        vt = VT_ERROR;
        scode = hr;
        ThrowOleException(hr);
    }
}

void CComVariant::SetText(LPCOLESTR text)
{
    // Copying before Clear keeps text readable even when it points into this variant's own BSTR.
    CComBSTR copy(text);
    Clear();
    vt = VT_BSTR;
    bstrVal = copy.Detach();
}
