/*
 * Tests CString through construction, conversion through the thread's ANSI code page, formatting,
 * comparison, extraction, searching, tokenizing, case and trimming, in-place edits, concatenation,
 * buffer access, copies and BSTRs. The table-driven tests use SCOPED_TRACE, so a failure names its
 * row. Several tests pass the string's own text as an argument, which checks edits whose source
 * and target share storage.
 */
#include "platform/String.h"

#include "platform/Exception.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(String, ConstructsFromNarrowWideAndNull)
{
    EXPECT_STREQ(CString("abc"), "abc");
    // A null narrow or wide pointer gives the empty text.
    EXPECT_STREQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_STREQ(CString(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_STREQ(CString(L"Wide text"), "Wide text");
    // The count limits how many wide characters are taken: 3 of 6 gives abc.
    EXPECT_EQ(CString(L"abcdef", 3), "abc");
    EXPECT_EQ(CString('x', 3), "xxx");
    // An explicit length keeps an embedded NUL: a, NUL and b count as length 3.
    EXPECT_EQ(CString("a\0b", 3).GetLength(), 3);
}

TEST(String, WideTextUsesTheThreadAnsiCodePage)
{
    // U+00E4 is 0xE4 in the ANSI code page of the test prefix (1252).
    ASSERT_EQ(GetACP(), 1252u);
    EXPECT_EQ(CString(L"\u00e4").GetAt(0), '\xe4');
}

TEST(String, ResourceIdLoadsStringResourceOrGivesEmpty)
{
    // The test program has no string resources: a missing id gives the empty text.
    CString text(MAKEINTRESOURCEA(1234));
    EXPECT_TRUE(text.IsEmpty());
    CString kept("kept");
    // LoadString of a missing id returns false and leaves the existing text unchanged.
    EXPECT_FALSE(kept.LoadString(1234));
    EXPECT_EQ(kept, "kept");
}

TEST(String, FormatsAnyLength)
{
    CString text;
    // The literal dash before -42 gives two dashes, and %04X pads to four hex digits.
    text.Format("%s-%d-%04X-%.2f", "id", -42, 0xBEEFu, 2.5);
    EXPECT_EQ(text, "id--42-BEEF-2.50");

    // A 3000-character argument checks that Format is not limited to short results: 3000 plus <, >
    // and 7 gives 3003.
    const std::string longPart(3000, 'z');
    text.Format("<%s>%d", longPart.c_str(), 7);
    EXPECT_EQ(text.GetLength(), 3003);
    EXPECT_EQ(text.Left(4), "<zzz");
    EXPECT_EQ(text.Right(2), ">7");

    // AppendFormat keeps the text and adds at its end, so >7 stays before !12.
    text.AppendFormat("%c%u", '!', 12u);
    EXPECT_EQ(text.Right(5), ">7!12");
}

TEST(String, FormatMayUseItsOwnTextAsArgument)
{
    CString text("abc");
    // Both arguments point into the text that Format overwrites, and the expectation requires them
    // to be read before the old text goes.
    text.Format("%s|%s", static_cast<const char*>(text), static_cast<const char*>(text));
    EXPECT_EQ(text, "abc|abc");
}

TEST(String, FormatOfNullTextIsSafe)
{
    CString text;
    text.Format("[%s]", static_cast<const char*>(nullptr));
    EXPECT_EQ(text, "[(null)]");
}

TEST(String, ComparesOrdinallyAndWithoutCase)
{
    struct Case
    {
        const char* left;
        const char* right;
        int compare;
        int compareNoCase;
    };
    // compare is the expected sign of Compare, which is ordinal: abc against ABC gives 1, B
    // against a gives -1, and byte 0x80 sorts after z. CompareNoCase folds case, so B against a
    // gives 1. A null right side counts as greater-than for x.
    const Case cases[] = {
        {"abc", "abc", 0, 0},     {"abc", "ABC", 1, 0},     {"a", "b", -1, -1},
        {"", "", 0, 0},           {"ab", "abc", -1, -1},    {"B", "a", -1, 1},
        {"\xe4", "\xc4", 1, 0},   {"z", "\x80", -1, -1},    {"x", nullptr, 1, 1},
    };
    for (const Case& c : cases)
    {
        // NULL stands in for a null right side in the label, because std::string cannot be built
        // from a null pointer.
        SCOPED_TRACE(std::string(c.left) + " vs " + (c.right ? c.right : "NULL"));
        const CString left(c.left);
        EXPECT_EQ(left.Compare(c.right), c.compare);
        EXPECT_EQ(left.CompareNoCase(c.right), c.compareNoCase);
        // The comparison operators must agree with the sign of Compare in every row.
        EXPECT_EQ(left == CString(c.right), c.compare == 0);
        EXPECT_EQ(left < CString(c.right), c.compare < 0);
        EXPECT_EQ(left > CString(c.right), c.compare > 0);
    }
    EXPECT_TRUE("abc" == CString("abc"));
    EXPECT_TRUE(CString("abc") != "abd");
}

TEST(String, ExtractsParts)
{
    const CString text("Hello World");
    EXPECT_EQ(text.Left(5), "Hello");
    // Counts are clamped: a negative count gives the empty text, and a count past the length gives
    // the whole text.
    EXPECT_EQ(text.Left(-1), "");
    EXPECT_EQ(text.Left(99), "Hello World");
    EXPECT_EQ(text.Right(5), "World");
    EXPECT_EQ(text.Right(99), "Hello World");
    EXPECT_EQ(text.Mid(6), "World");
    EXPECT_EQ(text.Mid(6, 2), "Wo");
    EXPECT_EQ(text.Mid(20), "");
    // A negative start is clamped to 0, so Mid(-3, 2) takes the first two characters.
    EXPECT_EQ(text.Mid(-3, 2), "He");
    // SpanIncluding takes the leading run of characters in the set; the space stops it after
    // Hello.
    EXPECT_EQ(text.SpanIncluding("leHo"), "Hello");
    EXPECT_EQ(text.SpanExcluding(" "), "Hello");
    EXPECT_EQ(text.GetAt(4), 'o');
    // GetAt accepts only 0 to length-1, so index 11 of an 11-character text throws, as does -1.
    EXPECT_THROW(text.GetAt(11), CInvalidArgException);
    EXPECT_THROW(text.GetAt(-1), CInvalidArgException);
}

TEST(String, Finds)
{
    const CString text("a.b.c");
    EXPECT_EQ(text.Find('.'), 1);
    EXPECT_EQ(text.Find('.', 2), 3);
    EXPECT_EQ(text.Find('x'), -1);
    EXPECT_EQ(text.Find("b.c"), 2);
    // Searching for the empty text reports not found rather than 0.
    EXPECT_EQ(text.Find(""), -1);
    EXPECT_EQ(text.Find("c", 99), -1);
    EXPECT_EQ(text.ReverseFind('.'), 3);
    // FindOneOf gives the first position holding any character of the set: b at 2 comes before c.
    EXPECT_EQ(text.FindOneOf("cb"), 2);
    EXPECT_EQ(text.FindOneOf("xyz"), -1);
}

TEST(String, TokenizesSkippingEmptyTokens)
{
    // Empty tokens at either end and between adjacent delimiters are skipped. After the last
    // token, Tokenize returns the empty text and sets position to -1.
    const CString text(";a;;bc;");
    int position = 0;
    EXPECT_EQ(text.Tokenize(";", position), "a");
    EXPECT_EQ(text.Tokenize(";", position), "bc");
    EXPECT_EQ(text.Tokenize(";", position), "");
    EXPECT_EQ(position, -1);
}

TEST(String, ChangesCaseAndTrims)
{
    CString text("  MiXed \xe4\t\r\n");
    // MakeUpper also changes the high byte, as the expectation shows, and leaves the whitespace
    // alone.
    EXPECT_EQ(CString(text).MakeUpper(), "  MIXED \xc4\t\r\n");
    EXPECT_EQ(CString(text).MakeLower(), "  mixed \xe4\t\r\n");
    // Trim strips spaces, tabs, CR and LF at both ends but keeps the inner space.
    EXPECT_EQ(CString(text).Trim(), "MiXed \xe4");
    EXPECT_EQ(CString(text).TrimLeft(), "MiXed \xe4\t\r\n");
    EXPECT_EQ(CString(text).TrimRight(), "  MiXed \xe4");
    EXPECT_EQ(CString("xxaxx").Trim('x'), "a");
    // A string argument is a set: every leading and trailing a or b goes, leaving c.
    EXPECT_EQ(CString("abcba").Trim("ab"), "c");
    EXPECT_EQ(CString("abc").MakeReverse(), "cba");
}

TEST(String, EditsInPlace)
{
    struct Case
    {
        const char* name;
        CString (*edit)(CString text, int& result);
        const char* input;
        const char* output;
        int result;
    };
    // Each row edits a fresh copy. result is the match count for Replace and Remove, and the new
    // length for Insert and Delete. In replace grows, the inserted && is not searched again, so
    // there are 2 matches rather than an endless loop.
    const Case cases[] = {
        {"replace text", [](CString t, int& r) { r = t.Replace(".", "&."); return t; }, "a.b.", "a&.b&.", 2},
        {"replace grows", [](CString t, int& r) { r = t.Replace("&", "&&"); return t; }, "&&", "&&&&", 2},
        {"replace to empty", [](CString t, int& r) { r = t.Replace("ab", nullptr); return t; }, "xabab", "x", 2},
        {"replace none", [](CString t, int& r) { r = t.Replace("q", "z"); return t; }, "abc", "abc", 0},
        {"replace char", [](CString t, int& r) { r = t.Replace('/', '\\'); return t; }, "a/b/c", "a\\b\\c", 2},
        {"remove", [](CString t, int& r) { r = t.Remove('l'); return t; }, "hello", "heo", 2},
        {"insert char", [](CString t, int& r) { r = t.Insert(1, '-'); return t; }, "ab", "a-b", 3},
        {"insert beyond", [](CString t, int& r) { r = t.Insert(9, "cd"); return t; }, "ab", "abcd", 4},
        {"delete", [](CString t, int& r) { r = t.Delete(1, 2); return t; }, "abcd", "ad", 2},
        {"delete beyond", [](CString t, int& r) { r = t.Delete(3, 9); return t; }, "abcd", "abc", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // -99 shows a result the edit never set.
        int result = -99;
        EXPECT_EQ(c.edit(CString(c.input), result), c.output);
        EXPECT_EQ(result, c.result);
    }
}

TEST(String, EditsWithArgumentsFromItself)
{
    CString text("ab");
    text += text;
    EXPECT_EQ(text, "abab");
    // Inserting the whole text at 1 gives a, then abab, then bab, which is aababbab.
    text.Insert(1, static_cast<const char*>(text));
    EXPECT_EQ(text, "aabab" "bab");
    CString other("xyz");
    // The whole text used as its own search text is replaced once, leaving q.
    other.Replace(static_cast<const char*>(other), "q");
    EXPECT_EQ(other, "q");
}

TEST(String, Concatenates)
{
    const CString a("a");
    EXPECT_EQ(a + "b", "ab");
    EXPECT_EQ("b" + a, "ba");
    EXPECT_EQ(a + 'c', "ac");
    EXPECT_EQ('c' + a, "ca");
    EXPECT_EQ(a + a, "aa");
    CString text;
    text += "x";
    text += 'y';
    text += L"z";
    EXPECT_EQ(text, "xyz");
}

TEST(String, BufferAccess)
{
    CString text("abc");
    // The copy through the pointer becomes the content only at ReleaseBuffer, which takes the
    // length up to the NUL.
    char* buffer = text.GetBuffer(260);
    lstrcpyA(buffer, "C:\\dir\\prog.exe");
    text.ReleaseBuffer();
    EXPECT_EQ(text, "C:\\dir\\prog.exe");

    // GetBufferSetLength cuts the text to 2, and the write through the buffer shows without a
    // ReleaseBuffer.
    buffer = text.GetBufferSetLength(2);
    buffer[1] = 'Z';
    EXPECT_EQ(text, "CZ");
    text.GetBuffer(10);
    // ReleaseBuffer(1) sets the length outright, cutting CZ to C.
    text.ReleaseBuffer(1);
    EXPECT_EQ(text, "C");
}

TEST(String, CopiesAreIndependent)
{
    CString original("one");
    CString copy(original);
    copy += "two";
    // Appending to the copy and SetAt on it must both leave the original untouched.
    copy.SetAt(0, 'O');
    EXPECT_EQ(original, "one");
    EXPECT_EQ(copy, "Onetwo");
}

TEST(String, MakesBstrInTheThreadAnsiCodePage)
{
    const CString text("Gr\xfc\xdf");
    BSTR bstr = text.AllocSysString();
    ASSERT_NE(bstr, nullptr);
    // Each of the four bytes becomes one UTF-16 unit.
    EXPECT_EQ(SysStringLen(bstr), 4u);
    EXPECT_STREQ(bstr, L"Gr\u00fc\u00df");

    // SetSysString stores a new BSTR through the pointer and returns it. The empty text gives a
    // zero-length BSTR, which still has to be freed.
    BSTR empty = CString().SetSysString(&bstr);
    EXPECT_EQ(empty, bstr);
    EXPECT_EQ(SysStringLen(bstr), 0u);
    SysFreeString(bstr);
}
} // namespace
