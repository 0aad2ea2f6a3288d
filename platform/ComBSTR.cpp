/*
 * Implements the owning BSTR wrapper. Constructors, assignments and Copy allocate through a helper
 * that turns a failed SysAllocStringLen into CMemoryException, while CopyTo, Append and the stream
 * methods report failures as HRESULTs. Every replacement of the held string goes through Attach,
 * which frees the old string first. WriteToStream and ReadFromStream share one format, a byte
 * count followed by terminated text, so what one writes the other reads back.
 */
#include "platform/ComBSTR.h"

#include "platform/MemoryException.h"
#include "platform/Win32Exception.h"

#include <cstring>
#include <memory>

namespace {

// With a null text and a nonzero length this gives an uninitialised buffer of that many
// characters, which the narrow constructor then fills.
BSTR AllocateOrThrow(LPCOLESTR text, UINT length)
{
    BSTR result = SysAllocStringLen(text, length);
    if (!result)
        ThrowMemoryException();
    return result;
}

// Reads exactly size bytes; a short read is a broken stream.
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size) noexcept
{
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : E_FAIL;
}

} // namespace

CComBSTR::CComBSTR(LPCOLESTR text)
{
    if (text)
        m_str = AllocateOrThrow(text, static_cast<UINT>(wcslen(text)));
}

CComBSTR::CComBSTR(UINT length, LPCOLESTR text) : m_str(AllocateOrThrow(text, length)) {}

CComBSTR::CComBSTR(LPCSTR text)
{
    if (!text)
        return;
    int length = static_cast<int>(std::strlen(text));
    // An empty narrow string is handled apart because a zero length would make the conversion
    // report failure; the result is an empty, non-NULL BSTR.
    if (length == 0) {
        m_str = AllocateOrThrow(L"", 0);
        return;
    }
    // The first call only measures the wide length; the second fills a buffer allocated for
    // exactly that many characters.
    int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wideLength <= 0)
        ThrowLastWin32Exception();
    m_str = AllocateOrThrow(nullptr, static_cast<UINT>(wideLength));
    if (MultiByteToWideChar(CP_ACP, 0, text, length, m_str, wideLength) != wideLength) {
        // The error is read before Empty, whose free call could change it; Empty is needed because
        // the destructor never runs for a constructor that throws.
        DWORD error = GetLastError();
        Empty();
        ThrowWin32Exception(error);
    }
}

CComBSTR::CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}

CComBSTR& CComBSTR::operator=(const CComBSTR& other)
{
    // The copy is made before Attach frees the old string, so a failed allocation throws with the
    // held text untouched.
    if (this != std::addressof(other))
        Attach(other.Copy());
    return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& other) noexcept
{
    // Leaving other NULL means its destructor frees nothing.
    if (this != std::addressof(other))
        Attach(std::exchange(other.m_str, nullptr));
    return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR text)
{
    // Comparing with m_str keeps an assignment of the held string to itself from freeing it before
    // it is copied.
    if (text != m_str)
        Attach(text ? AllocateOrThrow(text, static_cast<UINT>(wcslen(text))) : nullptr);
    return *this;
}

bool CComBSTR::operator==(const CComBSTR& other) const noexcept
{
    UINT length = Length();
    if (length != other.Length())
        return false;
    // Both a NULL string and L"" have length 0 and compare equal; otherwise all Length characters
    // are compared, embedded nulls included.
    if (length == 0)
        return true; // NULL and the empty string are the same text
    return std::memcmp(m_str, other.m_str, length * sizeof(OLECHAR)) == 0;
}

BSTR CComBSTR::Copy() const
{
    // NULL stays NULL, while an empty string gives a new empty BSTR.
    return m_str ? AllocateOrThrow(m_str, Length()) : nullptr;
}

HRESULT CComBSTR::CopyTo(BSTR* out) const noexcept
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A NULL string yields S_OK with *out NULL, without allocating.
    if (!m_str)
        return S_OK;
    *out = SysAllocStringLen(m_str, Length());
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CComBSTR::Append(LPCOLESTR text) noexcept
{
    if (!text)
        return S_OK;
    UINT oldLength = Length();
    UINT addLength = static_cast<UINT>(wcslen(text));
    // The joined text goes into a new allocation, so on E_OUTOFMEMORY the held string is
    // unchanged.
    BSTR joined = SysAllocStringLen(nullptr, oldLength + addLength);
    if (!joined)
        return E_OUTOFMEMORY;
    // m_str may be NULL here, so nothing is copied from it when its length is 0.
    if (oldLength)
        std::memcpy(joined, m_str, oldLength * sizeof(OLECHAR));
    std::memcpy(joined + oldLength, text, addLength * sizeof(OLECHAR));
    Attach(joined);
    return S_OK;
}

HRESULT CComBSTR::WriteToStream(IStream* stream) const noexcept
{
    if (!stream)
        return E_POINTER;
    // For L"ab" the count is (2+1)*2 = 6 bytes, terminator included; an empty non-NULL string
    // gives 2, and only NULL gives 0 with no text written.
    ULONG count = m_str ? (Length() + 1) * sizeof(OLECHAR) : 0;
    HRESULT hr = stream->Write(&count, sizeof count, nullptr);
    if (SUCCEEDED(hr) && count)
        hr = stream->Write(m_str, count, nullptr);
    return hr;
}

HRESULT CComBSTR::ReadFromStream(IStream* stream) noexcept
{
    if (!stream)
        return E_POINTER;
    ULONG count = 0;
    HRESULT hr = ReadExactly(stream, &count, sizeof count);
    if (FAILED(hr))
        return hr;
    if (count == 0) {
        Empty();
        return S_OK;
    }
    // A count of 2 is an empty string; 1 or any odd count cannot hold whole characters plus the
    // terminator.
    if (count < sizeof(OLECHAR) || count % sizeof(OLECHAR) != 0)
        return E_FAIL;
    // A count of 6 gives length 2: four bytes of text are read, then the two-byte terminator
    // separately.
    UINT length = count / sizeof(OLECHAR) - 1;
    // The text is built in a local, so every failure return frees it and leaves the held string as
    // it was.
    CComBSTR text;
    text.m_str = SysAllocStringLen(nullptr, length);
    if (!text.m_str)
        return E_OUTOFMEMORY;
    OLECHAR terminator = 1;
    hr = ReadExactly(stream, text.m_str, length * sizeof(OLECHAR));
    if (SUCCEEDED(hr))
        hr = ReadExactly(stream, &terminator, sizeof terminator);
    if (FAILED(hr))
        return hr;
    if (terminator != 0)
        return E_FAIL;
    Attach(text.Detach());
    return S_OK;
}
