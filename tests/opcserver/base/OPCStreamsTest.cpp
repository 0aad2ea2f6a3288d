/*
 * Tests the OPC stream record functions that size, write and read a single VARIANT record. A
 * scalar record is a 24-byte head. A BSTR adds a 4-byte length, its characters and a 0 terminator
 * word. A one-dimensional array adds its descriptor and element bytes. Writing refuses
 * two-dimensional arrays, arrays whose size overflows 32 bits and a null buffer. Reading turns
 * every failure into VT_EMPTY output and refuses types that would carry a pointer. The helpers
 * build a byte array, write a record into a buffer of exactly the computed size, and wrap bytes in
 * a rewound memory stream.
 */
#include "opcserver/base/OPCStreams.h"

#include "foundation/variant/SafeArray.h"
#include "platform/ComPtr.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Elements hold 1 to count, so the layout test can find them by value. The array moves into the
// returned variant.
CComVariant ByteVector(ULONG count)
{
    CSafeArray array;
    array.CreateVector(VT_UI1, 0, count);
    for (ULONG i = 0; i < count; ++i)
    {
        BYTE value = static_cast<BYTE>(i + 1);
        array.PutElementAt(static_cast<LONG>(i), &value);
    }
    CComVariant v;
    array.DetachToVariant(&v);
    return v;
}

std::vector<BYTE> Record(const VARIANT& value)
{
    // The buffer is exactly the computed size, so the size and the writer must agree or the write
    // overruns.
    std::vector<BYTE> bytes(GetStreamVariantSize(value));
    WriteStreamVariant(bytes.data(), value);
    return bytes;
}

CComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    CComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER start{};
    // Rewound so the reader starts at the record's first byte.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}
} // namespace

TEST(OPCStreams, ClipboardFormatsAreRegistered)
{
    EXPECT_NE(OpcStreamFormatData, 0u);
    EXPECT_NE(OpcStreamFormatDataTime, 0u);
    EXPECT_NE(OpcStreamFormatWriteComplete, 0u);
    EXPECT_EQ(OpcStreamFormatData, RegisterClipboardFormatA("OPCSTMFORMATDATA"));
    EXPECT_TRUE(IsOPCStreamFormat(static_cast<CLIPFORMAT>(OpcStreamFormatDataTime)));
    EXPECT_FALSE(IsOPCStreamFormat(CF_TEXT));
}

// Scalars take only the 24-byte head. "abc" is 24 + 4 length + 6 character bytes + 2 terminator =
// 36, and an empty string is 24 + 4 + 2 = 30. Arrays take a fixed 56 bytes plus their element
// bytes, e.g. 56 + 10 = 66.
TEST(OPCStreams, RecordSizes)
{
    const struct
    {
        const char* name;
        CComVariant value;
        DWORD size;
    } cases[] = {
        {"i4", CComVariant(5), 24},
        {"r8", CComVariant(1.5), 24},
        {"bstr of 3", CComVariant(L"abc"), 36},
        {"empty bstr", CComVariant(L""), 30},
        {"ui1 array of 10", ByteVector(10), 66},
        {"ui1 array of 0", ByteVector(0), 56},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetStreamVariantSize(c.value), c.size);
        EXPECT_EQ(Record(c.value).size(), c.size);
    }
    VARIANT byReference;
    VariantInit(&byReference);
    BSTR text = nullptr;
    byReference.vt = VT_BYREF | VT_BSTR;
    byReference.pbstrVal = &text;
    // A by-reference value is sized by its head alone; the referenced string is not counted.
    EXPECT_EQ(GetStreamVariantSize(byReference), 24u);

    CSafeArray matrix;
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    ASSERT_TRUE(matrix.Create(VT_I4, 2, bounds));
    VARIANT twoDimensions;
    VariantInit(&twoDimensions);
    twoDimensions.vt = VT_ARRAY | VT_I4;
    twoDimensions.parray = matrix.GetSafeArray();
    // Only one-dimensional arrays are accepted, by both the size and the writer.
    EXPECT_THROW(GetStreamVariantSize(twoDimensions), CInvalidArgException);
    BYTE buffer[128];
    EXPECT_THROW(WriteStreamVariant(buffer, twoDimensions), CInvalidArgException);
    EXPECT_THROW(WriteStreamVariant(nullptr, CComVariant(1)), CInvalidArgException);
}

// 0x10000 × 0x10000 is 2^32, which wraps to 0. 0x10001 × 0x10000 wraps to 0x10000. 0xFFFFFFF0 fits
// in 32 bits but overflows once the 56-byte head is added.
TEST(OPCStreams, ArrayTooLargeForARecordIsRefused)
{
    // Descriptors only: the sizes are refused before any element would be read.
    const struct
    {
        const char* name;
        ULONG elements;
        ULONG elementSize;
    } cases[] = {
        {"product wraps to 0 in 32 bits", 0x10000, 0x10000},
        {"product wraps to a small size", 0x10001, 0x10000},
        {"fits 32 bits, but not with the record's head", 0xFFFFFFF0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SAFEARRAY descriptor{};
        descriptor.cDims = 1;
        descriptor.cbElements = c.elementSize;
        descriptor.rgsabound[0].cElements = c.elements;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = &descriptor;
        EXPECT_THROW(GetStreamVariantSize(value), CInvalidArgException);
        BYTE buffer[128];
        EXPECT_THROW(WriteStreamVariant(buffer, value), CInvalidArgException);
    }
}

TEST(OPCStreams, ArrayRecordLayout)
{
    const std::vector<BYTE> bytes = Record(ByteVector(3));
    // 59 is the 56-byte head plus 3 one-byte elements.
    ASSERT_EQ(bytes.size(), 59u);
    SAFEARRAY descriptor;
    std::memcpy(&descriptor, &bytes[24], sizeof(descriptor));
    EXPECT_EQ(descriptor.cDims, 1);
    EXPECT_EQ(descriptor.cbElements, 1u);
    // The data pointer is written as null, so the record carries no address.
    EXPECT_EQ(descriptor.pvData, nullptr);
    EXPECT_EQ(descriptor.rgsabound[0].cElements, 3u);
    // The elements follow the descriptor at offset 56, in order.
    EXPECT_EQ(bytes[56], 1);
    EXPECT_EQ(bytes[58], 3);
}

TEST(OPCStreams, ReadRoundTrips)
{
    for (const CComVariant& value : {CComVariant(-7), CComVariant(2.5), CComVariant(L"text"), CComVariant(L""),
                                     CComVariant(~0ULL), CComVariant(true)})
    {
        SCOPED_TRACE(value.vt);
        CComVariant out;
        // Read strictly (lenient false); each value, including a VT_UI8 and a VT_BOOL, must
        // compare equal after the trip.
        EXPECT_EQ(ReadStreamVariant(StreamOf(Record(value)), &out, false), S_OK);
        EXPECT_TRUE(out == value);
    }
}

TEST(OPCStreams, BstrTerminator)
{
    std::vector<BYTE> bytes = Record(CComVariant(L"abc"));
    bytes.resize(bytes.size() - 2); // the terminator is missing at the end of the stream
    for (bool lenient : {false, true})
    {
        SCOPED_TRACE(lenient);
        CComVariant out;
        // Strict reading fails and leaves the output empty, while lenient reading accepts the
        // cut-off terminator and keeps the text.
        EXPECT_EQ(ReadStreamVariant(StreamOf(bytes), &out, lenient), lenient ? S_OK : E_FAIL);
        if (lenient)
            EXPECT_STREQ(out.bstrVal, L"abc");
        else
            EXPECT_EQ(out.vt, VT_EMPTY);
    }
    bytes = Record(CComVariant(L"abc"));
    // A terminator word that is not 0 fails even though the stream is complete.
    bytes[bytes.size() - 1] = 0x41; // not a 0 word
    CComVariant out;
    EXPECT_EQ(ReadStreamVariant(StreamOf(bytes), &out, false), E_FAIL);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(OPCStreams, ReadTakesNoPointerAndFailsToEmpty)
{
    struct Case
    {
        const char* name;
        std::vector<BYTE> bytes;
        HRESULT result;
    };
    auto header = [](VARTYPE type) {
        // The filler bytes make the head look as if it holds a pointer, so accepting the type
        // would read a bogus address.
        std::vector<BYTE> bytes(24, 0x5A); // the value bytes look like a pointer
        std::memcpy(bytes.data(), &type, sizeof(type));
        return bytes;
    };
    std::vector<BYTE> shortText = Record(CComVariant(L"abcdef"));
    // 30 bytes keep the head, the length and one character; the rest of "abcdef" is missing.
    shortText.resize(30);
    std::vector<BYTE> hugeText = header(VT_BSTR);
    const DWORD huge = 0x100000;
    // The length says 0x100000, but the stream ends right after the length field.
    hugeText.resize(28);
    std::memcpy(&hugeText[24], &huge, sizeof(huge));
    const Case cases[] = {
        {"short header", std::vector<BYTE>(10, 0), E_FAIL},
        {"empty stream", {}, E_FAIL},
        {"text cut short", shortText, E_FAIL},
        {"text longer than the stream", hugeText, E_FAIL},
        {"array", Record(ByteVector(2)), E_NOTIMPL},
        {"unknown", header(VT_UNKNOWN), DISP_E_BADVARTYPE},
        {"dispatch", header(VT_DISPATCH), DISP_E_BADVARTYPE},
        {"by reference", header(VT_BYREF | VT_I4), DISP_E_BADVARTYPE},
        {"record", header(VT_RECORD), DISP_E_BADVARTYPE},
        {"variant", header(VT_VARIANT), DISP_E_BADVARTYPE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VARIANT out;
        // Filled with garbage first, so a VT_EMPTY result shows the read itself reset the output
        // on failure.
        std::memset(&out, 0xEE, sizeof(out));
        const HRESULT hr = ReadStreamVariant(StreamOf(c.bytes), &out, true);
        EXPECT_EQ(hr, c.result);
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
    VARIANT out;
    // A null stream throws instead of returning an error code.
    EXPECT_THROW(ReadStreamVariant(nullptr, &out, true), CInvalidArgException);
}
