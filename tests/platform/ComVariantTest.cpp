/*
 * Tests the BSTR and VARIANT wrappers. They check copying, comparison and narrow-to-wide
 * conversion of strings, the byte layout each wrapper writes to a stream and reads back, and the
 * refusal of truncated or malformed stream data. They also cover variant equality, hand-over of
 * ownership through Detach and Attach, and the exception a failed copy raises. Every stream test
 * follows the same order: create a memory stream, write, rewind, then read.
 */
#include "platform/ComBSTR.h"
#include "platform/ComPtr.h"
#include "platform/ComVariant.h"
#include "platform/OleException.h"

#include <gtest/gtest.h>

#include <comcat.h>

#include <cstring>
#include <vector>

namespace {

// TRUE lets the stream free its HGLOBAL on final release, so the smart pointer is the only cleanup
// needed.
CComPtr<IStream> NewStream()
{
    CComPtr<IStream> stream;
    EXPECT_HRESULT_SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

// A write leaves the seek pointer at the end, so a read must first return to offset zero or it
// would find no data.
void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    ASSERT_HRESULT_SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
}

ULONGLONG StreamSize(IStream* stream)
{
    // STATFLAG_NONAME keeps Stat from allocating the name string, so there is nothing to free with
    // CoTaskMemFree.
    STATSTG stat{};
    EXPECT_HRESULT_SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME));
    return stat.cbSize.QuadPart;
}

TEST(ComBSTR, HoldsCopiesAndConvertsNarrowText)
{
    CComBSTR wide(L"abc");
    CComBSTR narrow("abc");
    EXPECT_EQ(wide.Length(), 3u);
    EXPECT_TRUE(wide == narrow);
    CComBSTR copy = wide;
    // The copy owns its own buffer instead of sharing the pointer, so freeing one string leaves
    // the other valid.
    EXPECT_NE(copy.m_str, wide.m_str);
    ASSERT_HRESULT_SUCCEEDED(copy.Append(L"de"));
    EXPECT_STREQ(copy, L"abcde");
    // A null BSTR and an empty one compare equal.
    EXPECT_TRUE(CComBSTR() == CComBSTR(L""));
    BSTR out = nullptr;
    ASSERT_HRESULT_SUCCEEDED(wide.CopyTo(&out));
    CComBSTR owner;
    // Attach takes ownership of the string CopyTo allocated, so it is freed when owner leaves
    // scope.
    owner.Attach(out);
    EXPECT_TRUE(owner == wide);
}

TEST(ComBSTR, StreamFormatRoundTrip)
{
    struct
    {
        const wchar_t* text;
        ULONGLONG bytes;
    } const cases[] = {{nullptr, 4}, {L"", 6}, {L"Zähler \x20AC", 4 + 2 * 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        CComPtr<IStream> stream = NewStream();
        CComBSTR text(c.text);
        ASSERT_HRESULT_SUCCEEDED(text.WriteToStream(stream));
        EXPECT_EQ(StreamSize(stream), c.bytes);
        Rewind(stream);
        // Starting from a non-empty value proves that reading replaces the old content, even with
        // null.
        CComBSTR read(L"old");
        ASSERT_HRESULT_SUCCEEDED(read.ReadFromStream(stream));
        EXPECT_TRUE(read == text);
        // Null must come back as null, not as an empty string, even though == treats the two as
        // equal.
        EXPECT_EQ(read.m_str == nullptr, c.text == nullptr);
    }
}

TEST(ComBSTR, BrokenStreamsLeaveTheStringAlone)
{
    struct
    {
        const char* name;
        // Each sequence starts with a little-endian byte count. The cases are: a count cut to two
        // bytes, a count of 3 that is not a whole number of characters, a single byte, a count of
        // 6 with only two bytes after it, and text of 4 bytes with no zero terminator.
        std::vector<BYTE> bytes;
    } const cases[] = {
        {"short count", {2, 0}},
        {"odd count", {3, 0, 0, 0, 'a', 0, 0}},
        {"one byte", {1, 0, 0, 0, 0}},
        {"short text", {6, 0, 0, 0, 'a', 0}},
        {"no terminator", {4, 0, 0, 0, 'a', 0, 'b', 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IStream> stream = NewStream();
        ASSERT_HRESULT_SUCCEEDED(stream->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr));
        Rewind(stream);
        CComBSTR text(L"kept");
        EXPECT_EQ(text.ReadFromStream(stream), E_FAIL);
        // On every failure the string keeps its previous content.
        EXPECT_STREQ(text, L"kept");
    }
}

TEST(ComVariant, StreamRoundTripKeepsTypeAndValue)
{
    SYSTEMTIME st{2024, 3, 0, 15, 12, 30, 45, 0};
    DATE date = 0;
    // Converted to a DATE so the VT_DATE case carries a real value.
    SystemTimeToVariantTime(&st, &date);
    CComVariant nullValue;
    // No constructor gives VT_NULL, so the type is set directly on an otherwise empty variant.
    nullValue.vt = VT_NULL;
    CComVariant errorValue(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR);
    // Covers each signed and unsigned integer width, both float sizes, date, error code and
    // strings, including the empty string.
    const CComVariant values[] = {
        CComVariant(), nullValue, CComVariant(true), CComVariant(static_cast<char>(-5)),
        CComVariant(static_cast<BYTE>(200)), CComVariant(static_cast<short>(-300)),
        CComVariant(static_cast<unsigned short>(60000)), CComVariant(-70000), CComVariant(4000000000u),
        CComVariant(static_cast<LONGLONG>(-1) << 40), CComVariant(static_cast<ULONGLONG>(1) << 63),
        CComVariant(1.5f), CComVariant(-2.25), CComVariant(date, VT_DATE), errorValue,
        CComVariant(L"text with \x00FC"), CComVariant(L""),
    };
    for (const CComVariant& value : values) {
        SCOPED_TRACE(value.vt);
        CComPtr<IStream> stream = NewStream();
        ASSERT_HRESULT_SUCCEEDED(value.WriteToStream(stream));
        Rewind(stream);
        // read starts as a BSTR, so reading must free that string and change the type.
        CComVariant read(L"old");
        ASSERT_HRESULT_SUCCEEDED(read.ReadFromStream(stream));
        // The type is checked on its own so that a failure shows whether the type or the value
        // changed.
        EXPECT_EQ(read.vt, value.vt);
        EXPECT_TRUE(read == value);
    }
}

TEST(ComVariant, StoredObjectOfAClassNotAllowedIsRefused)
{
    CComPtr<IStream> stream = NewStream();
    // Writes by hand the start of a stored object: the VT_UNKNOWN type, followed by a class ID
    // that the reader refuses with E_ACCESSDENIED.
    VARTYPE type = VT_UNKNOWN;
    ASSERT_HRESULT_SUCCEEDED(stream->Write(&type, sizeof type, nullptr));
    ASSERT_HRESULT_SUCCEEDED(WriteClassStm(stream, CLSID_StdComponentCategoriesMgr));
    Rewind(stream);
    CComVariant read(7);
    EXPECT_EQ(read.ReadFromStream(stream), E_ACCESSDENIED);
    // A refused read keeps the old VT_I4 value.
    EXPECT_EQ(read.vt, VT_I4);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER position{};
    // The reader has consumed exactly 2 + 16 = 18 bytes: the type and the class ID.
    ASSERT_HRESULT_SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position));
    EXPECT_EQ(position.QuadPart, sizeof type + sizeof(CLSID)); // left behind the class ID
}

TEST(ComVariant, EqualityRule)
{
    // VT_NULL is set by hand, because no constructor produces it.
    CComVariant null1, null2;
    null1.vt = null2.vt = VT_NULL;
    struct
    {
        const char* name;
        CComVariant a, b;
        bool equal;
    } const cases[] = {
        {"both null", null1, null2, true},
        {"types differ", CComVariant(1), CComVariant(1.0), false},
        {"I1 equal", CComVariant(static_cast<char>(-1)), CComVariant(static_cast<char>(-1)), true},
        {"UI2 differ", CComVariant(static_cast<unsigned short>(1)), CComVariant(static_cast<unsigned short>(2)), false},
        {"UI4 equal", CComVariant(4000000000u), CComVariant(4000000000u), true},
        {"UI8 equal", CComVariant(~0ull), CComVariant(~0ull), true},
        {"strings equal", CComVariant(L"abc"), CComVariant("abc"), true},
        {"strings differ", CComVariant(L"abc"), CComVariant(L"abd"), false},
        {"doubles equal", CComVariant(0.5), CComVariant(0.5), true},
        {"empty", CComVariant(), CComVariant(), true},
    };
    // The "types differ" case shows that no conversion takes place: VT_I4 1 and VT_R8 1.0 are
    // unequal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Both operators are checked, so != must be the exact negation of ==.
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(ComVariant, CopyAttachDetachAndChangeType)
{
    CComVariant text(L"42");
    CComVariant copy(text);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    // Converts in place: the BSTR "42" becomes VT_I4 with value 42.
    ASSERT_HRESULT_SUCCEEDED(copy.ChangeType(VT_I4));
    EXPECT_EQ(copy.vt, VT_I4);
    EXPECT_EQ(copy.lVal, 42);
    VARIANT raw;
    VariantInit(&raw);
    // Detach moves the value into raw and leaves text as VT_EMPTY, so only one owner frees the
    // string.
    ASSERT_HRESULT_SUCCEEDED(text.Detach(&raw));
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(raw.vt, VT_BSTR);
    CComVariant owner;
    // Attach takes over raw and leaves it VT_EMPTY.
    ASSERT_HRESULT_SUCCEEDED(owner.Attach(&raw));
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_STREQ(owner.bstrVal, L"42");
}

TEST(ComVariant, FailedCopyLeavesTheErrorAndRaises)
{
    VARIANT broken;
    VariantInit(&broken);
    broken.vt = 0x7FF; // no such type
    CComVariant target;
    try {
        // The failed copy leaves target as VT_ERROR holding the failing SCODE, then raises a
        // COleException with the same code.
        target = broken;
        // This line runs only if the assignment did not raise.
        FAIL() << "no exception";
    } catch (const COleException& e) {
        EXPECT_TRUE(FAILED(e.m_sc));
        EXPECT_EQ(target.vt, VT_ERROR);
        EXPECT_EQ(target.scode, e.m_sc);
    }
}

} // namespace
