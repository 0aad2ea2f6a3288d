/*
 * Writes VARIANTs in the stream record format and reads them back. A writer asks
 * GetStreamVariantSize for the record's size, sizes a buffer to it and calls WriteStreamVariant.
 * Both functions must make the same type decisions in the same order (by reference first, then
 * arrays, then VT_BSTR), so that the bytes written match the size given. Reading accepts less than
 * writing: ReadStreamVariant takes only VT_BSTR and the types whose 24 bytes hold the whole value,
 * so an array that can be written is refused when read.
 */
#include "opcserver/base/OPCStreams.h"

#include "foundation/com/HResultTrap.h"
#include "platform/ComBSTR.h"
#include "platform/InvalidArgException.h"

#include <cstring>

// Registered at static initialisation. RegisterClipboardFormatA gives the same number for the same
// name in every process.
const UINT OpcStreamFormatData = RegisterClipboardFormatA(OpcStreamFormatDataName);
const UINT OpcStreamFormatDataTime = RegisterClipboardFormatA(OpcStreamFormatDataTimeName);
const UINT OpcStreamFormatWriteComplete = RegisterClipboardFormatA(OpcStreamFormatWriteCompleteName);

static_assert(sizeof(VARIANT) == StreamVariantHeaderSize, "the record starts with the VARIANT's bytes");
static_assert(sizeof(SAFEARRAY) == StreamArrayDescriptorSize, "one-dimensional descriptor");

bool IsOPCStreamFormat(CLIPFORMAT format)
{
    return format == OpcStreamFormatData || format == OpcStreamFormatDataTime ||
           format == OpcStreamFormatWriteComplete;
}

namespace
{
constexpr DWORD StreamBstrCountSize = sizeof(DWORD);
constexpr DWORD StreamBstrTerminatorSize = sizeof(WCHAR);

// True for VT_BYREF. The record is then only the 24 VARIANT bytes, and no referenced array or text
// is followed.
bool IsStreamedByValue(const VARIANT& value)
{
    return (value.vt & VT_BYREF) != 0;
}

// The descriptor of a streamable array: present and one-dimensional.
const SAFEARRAY& StreamableArray(const VARIANT& value)
{
    // A missing descriptor or more than one dimension raises CInvalidArgException. The size and
    // write code read rgsabound[0] only.
    EnsureArgument(value.parray != nullptr && value.parray->cDims == 1);
    return *value.parray;
}

// The bytes of the elements. Reckoned in 64 bits: an array whose record would not fit a
// stream record's 32-bit size is refused rather than written short.
DWORD ArrayDataSize(const SAFEARRAY& array)
{
    constexpr ULONGLONG LargestArrayData = MAXDWORD - StreamVariantHeaderSize - StreamArrayDescriptorSize;
    // Example: 1000 elements of 8 bytes give 8000, so the record is 24 + 32 + 8000 = 8056 bytes.
    // The limit is MAXDWORD minus those 56 header bytes, so the record size cannot wrap.
    const ULONGLONG size = static_cast<ULONGLONG>(array.rgsabound[0].cElements) * array.cbElements;
    EnsureArgument(size <= LargestArrayData);
    return static_cast<DWORD>(size);
}
} // namespace

DWORD GetStreamVariantSize(const VARIANT& value)
{
    // Checked first, so a VT_ARRAY or VT_BSTR held by reference costs only the header.
    if (IsStreamedByValue(value))
        return StreamVariantHeaderSize;
    if ((value.vt & VT_ARRAY) != 0)
        return StreamVariantHeaderSize + StreamArrayDescriptorSize + ArrayDataSize(StreamableArray(value));
    // An exact match, so only a directly held BSTR carries text. Example: a two-character text is
    // 4 bytes, giving 24 + 4 + 4 + 2 = 34, and a NULL BSTR has byte length 0 and gives 30.
    if (value.vt == VT_BSTR)
        return StreamVariantHeaderSize + StreamBstrCountSize + SysStringByteLen(value.bstrVal) +
               StreamBstrTerminatorSize;
    return StreamVariantHeaderSize;
}

void WriteStreamVariant(BYTE* dest, const VARIANT& value)
{
    EnsureArgument(dest != nullptr);
    // The header is copied raw, pointer bits included. The reader never uses those bits as a
    // pointer.
    std::memcpy(dest, &value, StreamVariantHeaderSize);
    if (IsStreamedByValue(value))
        return;
    BYTE* next = dest + StreamVariantHeaderSize;
    if ((value.vt & VT_ARRAY) != 0)
    {
        const SAFEARRAY& array = StreamableArray(value);
        const DWORD dataSize = ArrayDataSize(array);
        // Elements with a byte count above 0 need a data pointer.
        EnsureArgument(dataSize == 0 || array.pvData != nullptr);
        SAFEARRAY descriptor = array;
        // The written descriptor carries no address because the element bytes follow it instead.
        descriptor.pvData = nullptr;
        std::memcpy(next, &descriptor, StreamArrayDescriptorSize);
        if (dataSize != 0)
            std::memcpy(next + StreamArrayDescriptorSize, array.pvData, dataSize);
        return;
    }
    if (value.vt == VT_BSTR)
    {
        const DWORD byteCount = SysStringByteLen(value.bstrVal);
        // The count is in bytes, not characters. The text goes without its own terminator, and a
        // separate 0 word is written after it.
        std::memcpy(next, &byteCount, StreamBstrCountSize);
        next += StreamBstrCountSize;
        if (byteCount != 0)
            std::memcpy(next, value.bstrVal, byteCount);
        next += byteCount;
        const WCHAR terminator = 0;
        std::memcpy(next, &terminator, StreamBstrTerminatorSize);
    }
}

namespace
{
// A failed read step: the stream's failure, or E_FAIL for a short read or a success
// other than S_OK.
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size)
{
    ULONG read = 0;
    const HRESULT hr = stream->Read(buffer, size, &read);
    // Only S_OK with the full size counts. A success such as S_FALSE with fewer bytes becomes
    // E_FAIL.
    if (hr == S_OK && read == size)
        return S_OK;
    return FAILED(hr) ? hr : E_FAIL;
}

// Types whose 24 bytes are the whole value (no pointer inside).
bool IsPlainScalarType(VARTYPE type)
{
    switch (type)
    {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

HRESULT ReadStreamBstr(IStream* stream, bool lenient, CComBSTR& text)
{
    DWORD byteCount = 0;
    HRESULT hr = ReadExactly(stream, &byteCount, sizeof(byteCount));
    if (FAILED(hr))
        return hr;
    // With no source, SysAllocStringByteLen allocates the count's bytes without filling them, and
    // the following read fills them. If a later step fails, text still frees the string on return.
    text.Attach(SysAllocStringByteLen(nullptr, byteCount));
    if (!text)
        return E_OUTOFMEMORY;
    if (byteCount != 0)
    {
        hr = ReadExactly(stream, text.m_str, byteCount);
        if (FAILED(hr))
            return hr;
    }
    // Starts as 0xFFFF so that a read delivering no bytes is not taken for a 0 terminator.
    WCHAR terminator = 0xFFFF;
    ULONG terminatorRead = 0;
    hr = stream->Read(&terminator, StreamBstrTerminatorSize, &terminatorRead);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    // Terminated after the last whole character whatever the stream held.
    text.m_str[byteCount / sizeof(WCHAR)] = 0;
    // Example of the termination above: a count of 5 sets word 2 to 0, so the text keeps two
    // characters and the odd fifth byte is dropped. Lenient reading accepts a non-zero terminator,
    // or fewer than 2 bytes of it under S_OK. Any result other than S_OK fails in both modes.
    if (!lenient && (terminatorRead != StreamBstrTerminatorSize || terminator != 0))
        return E_FAIL;
    return S_OK;
}
} // namespace

HRESULT ReadStreamVariant(IStream* stream, VARIANT* out, bool lenient)
{
    EnsureArgument(stream != nullptr && out != nullptr);
    // Initialised before any read, so every failure returns out as VT_EMPTY, which the caller may
    // clear either way.
    VariantInit(out);
    VARIANT header;
    // header needs no initialisation because this read either fills all 24 bytes or the function
    // returns.
    HRESULT hr = ReadExactly(stream, &header, StreamVariantHeaderSize);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    if (header.vt == VT_BSTR)
    {
        // The header's pointer bits are ignored, and the text comes only from the bytes that
        // follow.
        CComBSTR text;
        hr = ReadStreamBstr(stream, lenient, text);
        if (FAILED(hr))
            return CHECK_HRESULT(hr);
        out->vt = VT_BSTR;
        out->bstrVal = text.Detach();
        return CHECK_HRESULT(S_OK);
    }
    // Arrays are refused before the type check, which is why they give E_NOTIMPL and not
    // DISP_E_BADVARTYPE.
    if ((header.vt & VT_ARRAY) != 0)
        return CHECK_HRESULT(E_NOTIMPL);
    // Every other type, including each by-reference form and a BSTR held by reference, would carry
    // a pointer in its 24 bytes.
    if (!IsPlainScalarType(header.vt))
        return CHECK_HRESULT(DISP_E_BADVARTYPE);
    // The 24 bytes are taken unchanged, since for these types they are the whole value.
    std::memcpy(out, &header, StreamVariantHeaderSize);
    return CHECK_HRESULT(S_OK);
}
