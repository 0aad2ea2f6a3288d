/*
 * Tests CMultiString, which converts between string lists and NUL-separated multi-strings closed
 * by an extra NUL, in narrow and wide forms. It also covers splitting, joining, set encoding, and
 * reading and writing through CRegistry. Parsing stops at the first empty entry or at the end of
 * the data, so a missing final NUL still yields the last entry. Registry reads accept values of
 * any type, and each read replaces what the target list or set held.
 */
#include "foundation/mixins/Set.h"
#include "foundation/settings/MultiString.h"
#include "foundation/settings/Registry.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
const char TestKey[] = "Software\\MBusTests\\MultiString";

// Copies list entries in order into std::string values so expectations can compare vectors.
std::vector<std::string> Entries(const CStringList& list)
{
    std::vector<std::string> entries;
    for (POSITION position = list.GetHeadPosition(); position != nullptr;)
        entries.emplace_back(list.GetNext(position).GetString());
    return entries;
}

// Collects set members into a std::set so the comparison does not depend on the set's walk order.
std::set<std::string> Members(const CStringSet& set)
{
    std::set<std::string> members;
    for (POSITION position = set.GetStartPosition(); position != nullptr;)
        members.insert(set.GetNext(position).GetString());
    return members;
}

CMultiString MakeList(std::initializer_list<const char*> entries)
{
    CMultiString list;
    for (const char* entry : entries)
        list.AddTail(entry);
    return list;
}

using Strings = std::vector<std::string>;

TEST(MultiStringTest, NarrowFormAndParse)
{
    const CMultiString ab = MakeList({"a", "b"});
    // Each entry takes its length plus one NUL, then a final NUL ends the list: 2 + 2 + 1 = 5.
    ASSERT_EQ(ab.GetMultiStringLength(), 5u);
    char form[5];
    ab.GetMultiString(form);
    EXPECT_EQ(std::string(form, 5), std::string("a\0b\0\0", 5));

    const CMultiString empty;
    // An empty list is written as two NULs, length 2, overwriting both bytes of the buffer.
    EXPECT_EQ(empty.GetMultiStringLength(), 2u);
    char emptyForm[2] = {'x', 'x'};
    empty.GetMultiString(emptyForm);
    EXPECT_EQ(std::string(emptyForm, 2), std::string("\0\0", 2));

    // Parsing stops at the first empty entry, so in a\0\0b the b is never read and data that
    // starts with NUL yields nothing.
    struct Case
    {
        std::string data;
        Strings entries;
    } cases[] = {
        {std::string("a\0\0b\0\0", 6), {"a"}},
        {std::string("a\0b\0\0", 5), {"a", "b"}},
        {std::string("a\0bc", 4), {"a", "bc"}}, // no final NUL: the end of the data ends it
        {std::string("\0a\0", 3), {}},
        {std::string(), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(Entries(CMultiString(c.data.data(), c.data.size())), c.entries);
    }
    // Without a length the text is read up to its double NUL, and a null pointer gives an empty
    // list.
    EXPECT_EQ(Entries(CMultiString("x\0y\0\0")), (Strings{"x", "y"}));
    EXPECT_EQ(Entries(CMultiString(static_cast<const char*>(nullptr))), Strings{});
    EXPECT_EQ(Entries(CMultiString(L"x\0yz\0\0")), (Strings{"x", "yz"}));
}

TEST(MultiStringTest, JoinAndSplit)
{
    const CMultiString abc = MakeList({"a", "b", "c"});
    EXPECT_EQ(abc.Join(","), "a,b,c");
    // A null separator joins the entries with nothing between them.
    EXPECT_EQ(abc.Join(nullptr), "abc");

    // Split replaces the old entry and, like parsing, stops at the first empty piece: ,a,b yields
    // nothing and a,,b yields only a, while a null separator keeps the text whole.
    struct Case
    {
        const char* text;
        const char* separator;
        Strings entries;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {",a,b", ",", {}},
        {"a,,b", ",", {"a"}},
        {"a,", ",", {"a"}},
        {"a::b", "::", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {"", ",", {}},
        {"a,b", nullptr, {"a,b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CMultiString list = MakeList({"old"});
        list.Split(c.text, c.separator);
        EXPECT_EQ(Entries(list), c.entries);
    }
}

TEST(MultiStringTest, SplitOfAStringResource)
{
    // A text made with MAKEINTRESOURCEA is loaded as a string resource before splitting, so the
    // empty piece after b ends the list there.
    CMultiString list = MakeList({"old"});
    list.Split(MAKEINTRESOURCEA(1901), ";"); // "a;b;;c"
    EXPECT_EQ(Entries(list), (Strings{"a", "b"}));
    list.Split(MAKEINTRESOURCEA(0xFFF0), ","); // no such resource: the empty text
    EXPECT_EQ(Entries(list), Strings{});
}

TEST(MultiStringTest, SetForms)
{
    CStringSet set;
    // An empty set encodes as a single NUL, unlike the two of an empty list; ab and c give 3 + 2 +
    // 1 = 6 bytes.
    EXPECT_EQ(CMultiString::EncodeSet(set), std::vector<char>{'\0'});
    set.Add("ab");
    set.Add("c");
    const std::vector<char> form = CMultiString::EncodeSet(set);
    ASSERT_EQ(form.size(), 6u);
    EXPECT_EQ(form.back(), '\0');
    CStringSet back;
    CMultiString::Parse(form.data(), form.size(), back);
    EXPECT_EQ(Members(back), (std::set<std::string>{"ab", "c"}));
    EXPECT_EQ(Members(CStringSet()), std::set<std::string>{});

    const CMultiString fromSet(set);
    EXPECT_EQ(fromSet.GetCount(), 2);
    // The wide set form has the same six elements, counted in wide characters.
    const std::vector<wchar_t> wide = CMultiString::EncodeSetWide(set);
    ASSERT_EQ(wide.size(), 6u);
    EXPECT_EQ(Entries(CMultiString(wide.data(), wide.size())), Entries(fromSet));
}

// Sets the thread locale for one scope and restores the previous one on exit, so later tests run
// under the old locale.
class ThreadLocaleScope
{
public:
    explicit ThreadLocaleScope(LCID locale) : m_previous(GetThreadLocale()) { SetThreadLocale(locale); }
    ~ThreadLocaleScope() { SetThreadLocale(m_previous); }

private:
    LCID m_previous;
};

TEST(MultiStringTest, WideFormsUnderAMultibyteCodePage)
{
    ThreadLocaleScope japanese(0x411);
    // "テスト" in code page 932: six bytes, three wide characters.
    const char* katakana = "\x83\x65\x83\x58\x83\x67";
    const CMultiString list = MakeList({katakana, "a"});
    // The length counts narrow bytes: 6 + 1 + 1 + 1 + 1 = 10.
    ASSERT_EQ(list.GetMultiStringLength(), 10u);
    // One element longer than the length and filled with #, to catch any write past the given
    // size.
    std::vector<wchar_t> wide(list.GetMultiStringLength() + 1, L'#');
    list.GetWideMultiString(wide.data());
    // The wide text needs only 3 + 1 + 1 + 1 + 1 = 7 characters, and the rest up to 10 is filled
    // with NULs.
    EXPECT_EQ(std::wstring(wide.data(), 10), std::wstring(L"\x30C6\x30B9\x30C8\0a\0\0\0\0\0", 10));
    EXPECT_EQ(wide[10], L'#'); // nothing past the size

    const CMultiString back(wide.data(), 10);
    EXPECT_EQ(Entries(back), Entries(list));

    CStringSet set;
    set.Add(katakana);
    const std::vector<wchar_t> setForm = CMultiString::EncodeSetWide(set);
    // The wide set form is sized from the narrow bytes, 6 + 1 + 1 = 8, though the converted text
    // needs only five characters.
    ASSERT_EQ(setForm.size(), 8u);
    EXPECT_EQ(std::wstring(setForm.data(), 5), std::wstring(L"\x30C6\x30B9\x30C8\0\0", 5));
}

class MultiStringRegistryTest : public testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }

    // Writes raw bytes under any registry type, so reads can be tried on data not stored as
    // REG_MULTI_SZ.
    void SetRaw(const char* name, DWORD type, const std::string& bytes)
    {
        ASSERT_TRUE(m_store.WriteBinary(name, bytes.data(), static_cast<DWORD>(bytes.size()), type));
    }

    CRegistry m_store{HKEY_CURRENT_USER, TestKey};
};

TEST_F(MultiStringRegistryTest, ReadsWhateverTheType)
{
    SetRaw("Binary", REG_BINARY, std::string("a\0b\0\0", 5));
    SetRaw("NoFinalNul", REG_BINARY, std::string("a\0b", 3));
    SetRaw("Text", REG_SZ, std::string("one\0", 4));
    CStringList list;
    list.AddTail("old");
    // The same list is reused: each successful read replaces its entries, and the failed read of
    // Missing leaves them as they were.
    struct Case
    {
        const char* name;
        Strings entries;
    } cases[] = {{"Binary", {"a", "b"}}, {"NoFinalNul", {"a", "b"}}, {"Text", {"one"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_store.ReadMultiString(c.name, &list));
        EXPECT_EQ(Entries(list), c.entries);
    }
    EXPECT_FALSE(m_store.ReadMultiString("Missing", &list));
    EXPECT_EQ(Entries(list), (Strings{"one"}));

    // A REG_MULTI_SZ value with no data at all makes ReadMultiString throw rather than answer an
    // empty list.
    ASSERT_TRUE(m_store.WriteEmptyValue("Empty", REG_MULTI_SZ));
    EXPECT_THROW(m_store.ReadMultiString("Empty", &list), CInvalidArgException);
    EXPECT_THROW(m_store.ReadMultiString("Binary", static_cast<CStringList*>(nullptr)), CInvalidArgException);
    EXPECT_THROW(m_store.WriteMultiString("X", static_cast<const CStringSet*>(nullptr)), CInvalidArgException);
}

TEST_F(MultiStringRegistryTest, WritesListsAndSetsAsMultiStrings)
{
    const CMultiString list = MakeList({"x", "yz"});
    ASSERT_TRUE(m_store.WriteMultiString("List", &list));
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_TRUE(m_store.GetValueType("List", type));
    ASSERT_TRUE(m_store.GetValueSize("List", size));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // The value is x\0yz\0\0, six bytes.
    EXPECT_EQ(size, 6u);
    CStringList read;
    ASSERT_TRUE(m_store.ReadMultiString("List", &read));
    EXPECT_EQ(Entries(read), (Strings{"x", "yz"}));

    CStringSet set;
    set.Add("p");
    set.Add("q");
    ASSERT_TRUE(m_store.WriteMultiString("Set", &set));
    CStringSet readSet;
    // The stale member shows that reading into a set clears it first.
    readSet.Add("stale");
    ASSERT_TRUE(m_store.ReadMultiString("Set", &readSet));
    EXPECT_EQ(Members(readSet), (std::set<std::string>{"p", "q"}));

    const CStringSet emptySet;
    ASSERT_TRUE(m_store.WriteMultiString("EmptySet", &emptySet));
    ASSERT_TRUE(m_store.GetValueSize("EmptySet", size));
    // An empty set is stored as a single NUL byte, and reading it back gives an empty set.
    EXPECT_EQ(size, 1u);
    ASSERT_TRUE(m_store.ReadMultiString("EmptySet", &readSet));
    EXPECT_EQ(readSet.GetCount(), 0);
}
} // namespace
