/*
 * Tests the stream helpers over in-memory HGLOBAL streams: a length-prefixed wide string format,
 * variants, stream size and in-process interface marshalling. A string is stored as a 4-byte
 * little-endian byte count, which includes the two-byte terminator, followed by that many bytes of
 * UTF-16; a null string is a count of 0 alone. A read that meets a malformed or oversized record
 * returns an error, leaves the output as it was and seeks back to where it started.
 */
#include "foundation/com/ComStreams.h"
#include "foundation/com/MultithreadedApartment.h"
#include "platform/ComPtr.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Leaves the stream positioned after the written bytes; callers seek before reading.
CComPtr<IStream> MakeStream(const std::string& bytes = std::string())
{
    CComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    if (!bytes.empty())
    {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    return stream;
}

// A zero move from the current position returns the position without changing it.
ULONGLONG Position(IStream* stream)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER position = {};
    EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_CUR, &position), S_OK);
    return position.QuadPart;
}

void SeekTo(IStream* stream, LONGLONG position)
{
    LARGE_INTEGER move;
    move.QuadPart = position;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
}

// Reads the whole stream and leaves the position at its end.
std::string Contents(IStream* stream)
{
    ULARGE_INTEGER size = {};
    EXPECT_EQ(GetStreamSize(stream, &size), S_OK);
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    SeekTo(stream, 0);
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    return bytes;
}

TEST(ComStreamsTest, StringFormatAndRoundTrip)
{
    struct Case
    {
        const char* text;
        std::string bytes;
        const char* readBack;
    } cases[] = {
        {nullptr, std::string("\0\0\0\0", 4), ""},
        {"", std::string("\2\0\0\0\0\0", 6), ""},
        {"ab", std::string("\6\0\0\0a\0b\0\0\0", 10), "ab"},
        {"Pump.Flow", std::string(), "Pump.Flow"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.readBack);
        CComPtr<IStream> stream = MakeStream();
        ASSERT_EQ(WriteStringToStream(stream, c.text), S_OK);
        // A second string after the first proves a read consumes exactly one record.
        ASSERT_EQ(WriteStringToStream(stream, "next"), S_OK);
        const std::string written = Contents(stream);
        if (!c.bytes.empty())
        {
            EXPECT_EQ(written.substr(0, c.bytes.size()), c.bytes);
        }
        SeekTo(stream, 0);
        CString text = "old";
        EXPECT_EQ(ReadStringFromStream(stream, text), S_OK);
        EXPECT_EQ(text, c.readBack);
        EXPECT_EQ(ReadStringFromStream(stream, text), S_OK);
        EXPECT_EQ(text, "next");
        EXPECT_EQ(Position(stream), written.size());
    }
    EXPECT_THROW(WriteStringToStream(nullptr, "x"), COleException);
}

TEST(ComStreamsTest, DamagedStringsAreRefusedAndTheStreamStaysPut)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {"short count", std::string("\2\0", 2), E_FAIL},
        {"count 1", std::string("\1\0\0\0\0\0", 6), E_FAIL},
        {"odd count", std::string("\3\0\0\0a\0\0", 7), E_FAIL},
        {"odd count of 5", std::string("\5\0\0\0a\0\0\0\0", 9), E_FAIL},
        {"above 1 MiB", std::string("\1\0\x10\0", 4), E_ACCESSDENIED},
        {"far above 1 MiB", std::string("\0\0\0\x80", 4), E_ACCESSDENIED},
        {"short text", std::string("\6\0\0\0a\0", 6), E_FAIL},
        {"no terminator", std::string("\4\0\0\0a\0", 6), E_FAIL},
        {"non-zero terminator", std::string("\4\0\0\0a\0b\0", 8), E_FAIL},
    };
    // The prefix keeps the record off offset 0, so a failed read must seek back to 3, not to the
    // start.
    const std::string prefix = "xyz";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtr<IStream> stream = MakeStream(prefix + c.bytes);
        SeekTo(stream, static_cast<LONGLONG>(prefix.size()));
        CString text = "unchanged";
        EXPECT_EQ(ReadStringFromStream(stream, text), c.expected);
        EXPECT_EQ(text, "unchanged");
        EXPECT_EQ(Position(stream), prefix.size());
    }
    CString text;
    EXPECT_THROW(ReadStringFromStream(nullptr, text), COleException);
}

TEST(ComStreamsTest, VariantRoundTrips)
{
    CComVariant date(45000.25, VT_DATE);
    CComVariant missing(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR);
    // A default CComVariant is VT_EMPTY, so VT_NULL is set by hand.
    CComVariant null;
    null.vt = VT_NULL;
    // The list covers empty, null, integers, floating types, bool, strings including an empty one,
    // 64-bit, date and an error code.
    const CComVariant values[] = {
        CComVariant(), null, CComVariant(-42), CComVariant(3.5), CComVariant(true), CComVariant(L"Flow m3/h"),
        CComVariant(L""), CComVariant(static_cast<ULONGLONG>(1) << 40), date, missing, CComVariant(2.5f),
    };
    CComPtr<IStream> stream = MakeStream();
    for (const CComVariant& value : values)
        ASSERT_EQ(WriteVariantToStream(stream, &value), S_OK);
    SeekTo(stream, 0);
    for (const CComVariant& value : values)
    {
        SCOPED_TRACE(value.vt);
        // Starting as a string proves the read replaces the old value, type included.
        CComVariant readBack(L"old");
        ASSERT_EQ(ReadVariantFromStream(stream, &readBack), S_OK);
        EXPECT_EQ(readBack.vt, value.vt);
        EXPECT_TRUE(readBack == value);
    }
    CComVariant value;
    EXPECT_THROW(WriteVariantToStream(nullptr, &value), COleException);
    EXPECT_THROW(ReadVariantFromStream(stream, nullptr), COleException);
}

TEST(ComStreamsTest, StoredObjectsAreNotCreated)
{
    CComPtr<IStream> stream = MakeStream();
    // A VT_UNKNOWN tag followed by a class id is how a stored object would appear in the stream.
    const VARTYPE type = VT_UNKNOWN;
    ASSERT_EQ(stream->Write(&type, sizeof type, nullptr), S_OK);
    const CLSID someClass = {0x0a1b2c3d, 0x4e5f, 0x4a6b, {0x8c, 0x7d, 0x9e, 0x0f, 0x1a, 0x2b, 0x3c, 0x4d}};
    ASSERT_EQ(WriteClassStm(stream, someClass), S_OK);
    SeekTo(stream, 0);
    CComVariant value(7);
    // The read refuses to create the object and leaves value as VT_I4 7, but the stream stays past
    // the 2-byte tag and 16-byte CLSID, 18 bytes in.
    EXPECT_EQ(ReadVariantFromStream(stream, &value), E_ACCESSDENIED);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(Position(stream), sizeof type + sizeof(CLSID));
}

TEST(ComStreamsTest, SizeKeepsThePosition)
{
    CComPtr<IStream> stream = MakeStream("0123456789");
    // 4 of the 10 bytes in, so a size query that moved the position would show.
    SeekTo(stream, 4);
    ULARGE_INTEGER size = {};
    EXPECT_EQ(GetStreamSize(stream, &size), S_OK);
    EXPECT_EQ(size.QuadPart, 10u);
    EXPECT_EQ(Position(stream), 4u);
    EXPECT_THROW(GetStreamSize(nullptr, &size), COleException);
}

TEST(ComStreamsTest, MarshalsAnInterfaceWithinTheProcess)
{
    CMultithreadedApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.GetResult()));
    CComPtr<IStream> object = MakeStream("payload");
    CComPtr<IStream> marshalled;
    ASSERT_EQ(MarshalToStream(IID_IStream, object, &marshalled), S_OK);
    // The marshalled stream comes back rewound, ready to unmarshal.
    EXPECT_EQ(Position(marshalled), 0u);
    CComPtr<IStream> unmarshalled;
    ASSERT_EQ(UnmarshalFromStream(marshalled, IID_IStream, reinterpret_cast<void**>(&unmarshalled)), S_OK);
    ASSERT_NE(unmarshalled.Get(), nullptr);
    CComPtr<IUnknown> left;
    CComPtr<IUnknown> right;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&left)), S_OK);
    ASSERT_EQ(unmarshalled->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&right)), S_OK);
    // Within one multithreaded apartment, unmarshalling gives back the original object, so both
    // IUnknown pointers match.
    EXPECT_EQ(left.Get(), right.Get());
    CoReleaseMarshalData(marshalled);
}
} // namespace
