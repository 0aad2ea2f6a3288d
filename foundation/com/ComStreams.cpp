/*
 * Stream helpers built on small private pieces: Seek wraps IStream::Seek, ReadExactly turns a
 * short read into E_FAIL, and ReadText parses the counted text format. GetStreamSize measures by
 * seeking to the end and back; the marshal pair writes an in-process table-weak marshal into a
 * fresh memory stream and reads it from the start; the string and VARIANT helpers go through
 * CComBSTR and CComVariant. The public functions pass their failures through CHECK_HRESULT.
 */
#include "foundation/com/ComStreams.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComBSTR.h"
#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"

#include <string>

namespace
{
void EnsurePresent(const void* stream)
{
    if (stream == nullptr)
        ThrowOleException(E_FAIL);
}

HRESULT Seek(IStream* stream, LONGLONG offset, DWORD origin, ULARGE_INTEGER* position = nullptr)
{
    LARGE_INTEGER move;
    move.QuadPart = offset;
    return stream->Seek(move, origin, position);
}

// Reads exactly size bytes: a short read is E_FAIL.
HRESULT ReadExactly(IStream* stream, void* data, ULONG size)
{
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    if (FAILED(hr))
        return hr;
    return read == size ? S_OK : E_FAIL;
}

// The text part of a stored string: n bytes of text and terminator.
HRESULT ReadText(IStream* stream, std::wstring& text)
{
    ULONG count = 0;
    HRESULT hr = ReadExactly(stream, &count, sizeof count);
    if (FAILED(hr))
        return hr;
    // A count of 0 is how a NULL text is stored, so it reads back as an empty string.
    if (count == 0)
    {
        text.clear();
        return S_OK;
    }
    // One byte cannot even hold the 2-byte terminator.
    if (count == 1)
        return E_FAIL;
    // The limit is checked before anything is allocated, so a damaged count cannot ask for a huge
    // buffer.
    if (count > MaxStreamTextBytes)
        return E_ACCESSDENIED;
    // UTF-16 has no half characters; an odd count is a damaged stream.
    if (count % sizeof(WCHAR) != 0)
        return E_FAIL;
    try
    {
        // The count covers the terminator: "ab" is stored as 6, giving 6 / 2 - 1 = 2 characters to
        // read here.
        text.assign(count / sizeof(WCHAR) - 1, L'\0');
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    hr = ReadExactly(stream, text.data(), static_cast<ULONG>(text.size() * sizeof(WCHAR)));
    if (FAILED(hr))
        return hr;
    WCHAR terminator = 1;
    hr = ReadExactly(stream, &terminator, sizeof terminator);
    if (FAILED(hr))
        return hr;
    return terminator == L'\0' ? S_OK : E_FAIL;
}
} // namespace

HRESULT GetStreamSize(IStream* stream, ULARGE_INTEGER* size)
{
    EnsurePresent(stream);
    EnsureArgument(size != nullptr);
    ULARGE_INTEGER position;
    // The current position is saved so it can be restored once the seek to the end has reported
    // the size.
    HRESULT hr = Seek(stream, 0, STREAM_SEEK_CUR, &position);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    hr = Seek(stream, 0, STREAM_SEEK_END, size);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    hr = Seek(stream, static_cast<LONGLONG>(position.QuadPart), STREAM_SEEK_SET);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    return S_OK;
}

HRESULT MarshalToStream(REFIID iid, IUnknown* object, IStream** stream)
{
    EnsureArgument(stream != nullptr);
    *stream = nullptr;
    // With no HGLOBAL and TRUE, the stream allocates its own memory and frees it on its final
    // release.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // Table-weak marshalling lets the data in this stream be unmarshalled more than once.
    hr = CoMarshalInterface(*stream, iid, object, MSHCTX_INPROC, nullptr, MSHLFLAGS_TABLEWEAK);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    // Rewound so an unmarshal reads from the start; the seek's result is not checked.
    Seek(*stream, 0, STREAM_SEEK_SET);
    return S_OK;
}

HRESULT UnmarshalFromStream(IStream* stream, REFIID iid, void** object)
{
    EnsureArgument(stream != nullptr && object != nullptr);
    // Rewinds first so the unmarshal starts at the beginning wherever the stream was left; the
    // seek's result is not checked.
    Seek(stream, 0, STREAM_SEEK_SET);
    const HRESULT hr = CoUnmarshalInterface(stream, iid, object);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    return S_OK;
}

HRESULT WriteStringToStream(IStream* stream, LPCSTR text)
{
    EnsurePresent(stream);
    CComBSTR wide;
    if (text != nullptr)
    {
        try
        {
            // CString converts the narrow text and AllocSysString makes the BSTR that wide then
            // owns; a NULL text leaves wide empty, which writes the count 0.
            wide.Attach(CString(text).AllocSysString());
        }
        catch (const CMemoryException&)
        {
            ThrowOleException(E_OUTOFMEMORY);
        }
    }
    return wide.WriteToStream(stream);
}

HRESULT ReadStringFromStream(IStream* stream, CString& out)
{
    EnsurePresent(stream);
    ULARGE_INTEGER start;
    // If the position cannot be read, a failed parse leaves the stream wherever reading stopped.
    const HRESULT positionKnown = Seek(stream, 0, STREAM_SEEK_CUR, &start);
    std::wstring text;
    const HRESULT hr = ReadText(stream, text);
    if (FAILED(hr))
    {
        if (SUCCEEDED(positionKnown))
            Seek(stream, static_cast<LONGLONG>(start.QuadPart), STREAM_SEEK_SET);
        return CHECK_HRESULT(hr);
    }
    // out is assigned only here, after the whole text and its terminator were read.
    out = CString(text.c_str(), static_cast<int>(text.size()));
    return S_OK;
}

HRESULT WriteVariantToStream(IStream* stream, const CComVariant* value)
{
    EnsurePresent(stream);
    EnsurePresent(value);
    return value->WriteToStream(stream);
}

HRESULT ReadVariantFromStream(IStream* stream, CComVariant* value)
{
    EnsurePresent(stream);
    EnsurePresent(value);
    return value->ReadFromStream(stream);
}
