// The one owner of a BSTR, with the string stream format:
// a 4-byte little-endian byte count n of the text with its 2-byte terminator (0 for a
// NULL string), then the UTF-16 text and the terminator.
#pragma once

#include <objbase.h>
#include <oleauto.h>

#include <utility>

class CComBSTR
{
public:
    CComBSTR() noexcept = default;
    // Allocation failures raise CMemoryException.
    CComBSTR(LPCOLESTR text);
    CComBSTR(UINT length, LPCOLESTR text);
    // Narrow text in the system's ANSI code page (CP_ACP); a failed conversion raises
    // CWin32Exception.
    explicit CComBSTR(LPCSTR text);
    CComBSTR(const CComBSTR& other);
    CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
    ~CComBSTR() { Empty(); }

    CComBSTR& operator=(const CComBSTR& other);
    CComBSTR& operator=(CComBSTR&& other) noexcept;
    CComBSTR& operator=(LPCOLESTR text);

    operator BSTR() const noexcept { return m_str; }
    // For out-parameters: frees what is held first.
    BSTR* operator&() noexcept { Empty(); return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }
    bool operator==(const CComBSTR& other) const noexcept;

    // Characters, without the terminator; 0 for NULL.
    UINT Length() const noexcept { return SysStringLen(m_str); }
    void Empty() noexcept { SysFreeString(std::exchange(m_str, nullptr)); }
    void Attach(BSTR text) noexcept { Empty(); m_str = text; }
    BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
    // A new copy owned by the caller (NULL for NULL); CMemoryException on failure.
    BSTR Copy() const;
    HRESULT CopyTo(BSTR* out) const noexcept;
    HRESULT Append(LPCOLESTR text) noexcept;

    HRESULT WriteToStream(IStream* stream) const noexcept;
    // Replaces the held string; on failure it is unchanged. E_FAIL for a short read,
    // an odd or 1-byte count or a missing terminator.
    HRESULT ReadFromStream(IStream* stream) noexcept;

    BSTR m_str = nullptr;
};
