// The one owner of a VARIANT. It is a VARIANT (so &v passes where a VARIANT* is asked)
// and clears itself when it goes. A failed copy leaves VT_ERROR with the failure and
// raises COleException.
#pragma once

#include <objbase.h>
#include <oleauto.h>

class CComVariant : public tagVARIANT
{
public:
    CComVariant() noexcept;
    CComVariant(const CComVariant& other);
    CComVariant(const VARIANT& other);
    CComVariant(CComVariant&& other) noexcept;
    // Text values become VT_BSTR; narrow text is converted with CP_ACP.
    CComVariant(LPCOLESTR text);
    CComVariant(LPCSTR text);
    CComVariant(bool value) noexcept;
    CComVariant(char value) noexcept;          // VT_I1
    CComVariant(BYTE value) noexcept;          // VT_UI1
    CComVariant(short value) noexcept;         // VT_I2
    CComVariant(unsigned short value) noexcept; // VT_UI2
    CComVariant(int value) noexcept;           // VT_I4
    CComVariant(unsigned int value) noexcept;  // VT_UI4
    // VT_I4 or VT_ERROR
    CComVariant(long value, VARTYPE type = VT_I4) noexcept;
    CComVariant(unsigned long value) noexcept; // VT_UI4
    CComVariant(LONGLONG value) noexcept;      // VT_I8
    CComVariant(ULONGLONG value) noexcept;     // VT_UI8
    CComVariant(float value) noexcept;         // VT_R4
    // VT_R8 or VT_DATE
    CComVariant(double value, VARTYPE type = VT_R8) noexcept;
    CComVariant(IUnknown* object) noexcept;    // VT_UNKNOWN, with a reference
    CComVariant(IDispatch* object) noexcept;   // VT_DISPATCH, with a reference
    ~CComVariant();

    CComVariant& operator=(const CComVariant& other);
    CComVariant& operator=(const VARIANT& other);
    CComVariant& operator=(CComVariant&& other) noexcept;
    CComVariant& operator=(LPCOLESTR text);
    CComVariant& operator=(LPCSTR text);

    // Equal: both VT_NULL; unequal: different types; VT_I1, VT_UI2, VT_UI4 and VT_UI8
    // compare their integers; every other pair is equal when VarCmp says so.
    bool operator==(const VARIANT& other) const noexcept;
    bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

    HRESULT Clear() noexcept;
    HRESULT Copy(const VARIANT* source) noexcept;
    // Takes over the source's value; the source becomes VT_EMPTY.
    HRESULT Attach(VARIANT* source) noexcept;
    // Hands the value to target (cleared first); this becomes VT_EMPTY.
    HRESULT Detach(VARIANT* target) noexcept;
    // In place, or from source when given.
    HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) noexcept;

    // A 2-byte VARTYPE, then the value: fixed-size values as their raw bytes, objects as
    // their class ID and persisted state, every other type as text in the string
    // stream format (see CComBSTR).
    HRESULT WriteToStream(IStream* stream) const noexcept;
    // Takes whatever type the stream holds. Objects are restored only for a class in
    // allowedClasses; any other stored object gives E_ACCESSDENIED with the stream
    // left behind its class ID.
    HRESULT ReadFromStream(IStream* stream, const CLSID* const* allowedClasses = nullptr,
                           ULONG allowedCount = 0) noexcept;

private:
    void CopyOrThrow(const VARIANT& source);
    void SetText(LPCOLESTR text);
};
