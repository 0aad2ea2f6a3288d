/*
 * Tests CRegistry and CApplicationRegistry against the live Windows registry under one key in
 * HKEY_CURRENT_USER. SetRaw, GetRaw and KeyExists call the Win32 registry API directly. This lets
 * each test plant exact types and bytes, and check what the store wrote, without going through the
 * store's own code. The fixture deletes its key tree before and after each test, so every test
 * starts with no key at all. Table-driven cases cover exact type and size matching on typed reads,
 * string limits, stored write formats, path splitting and naming, enumeration, deletion, and
 * recursive copy and move.
 */
#include "foundation/settings/ApplicationRegistry.h"
#include "foundation/settings/Registry.h"
#include "foundation/settings/RegistryKeyVisitor.h"
#include "foundation/mixins/Set.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Root of every path in this file; SetUp and TearDown remove it with everything under it.
const char TestRoot[] = "Software\\MBusTests\\Registry";

// A raw value as the registry API stores it, written behind the store's back.
void SetRaw(const char* subKey, const char* name, DWORD type, const std::string& bytes)
{
    HKEY key = nullptr;
    // An empty subKey names TestRoot itself; "K1" becomes "Software\\MBusTests\\Registry\\K1".
    // RegCreateKeyExA creates any missing keys along the way.
    const std::string path = std::string(TestRoot) + (subKey[0] ? "\\" : "") + subKey;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The bytes are stored exactly as given, with no terminator added, so string values pass their
    // own '\0' when a test needs one.
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Reads one value's type and raw bytes; it returns false when either the key or the value is
// missing.
bool GetRaw(const std::string& path, const char* name, DWORD& type, std::string& bytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // A value larger than this buffer makes the query fail and is reported as not found; every
    // value in these tests is far smaller.
    char data[4096];
    DWORD size = sizeof(data);
    const bool found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
                       ERROR_SUCCESS;
    RegCloseKey(key);
    // On failure bytes is emptied, so a caller never sees data left over from an earlier call.
    bytes.assign(data, found ? size : 0);
    return found;
}

bool KeyExists(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Builds a byte string that may contain zeros, which a string literal would end at the first '\0'.
std::string Bytes(std::initializer_list<unsigned char> values)
{
    return std::string(values.begin(), values.end());
}

std::string Sub(const char* path)
{
    return std::string(TestRoot) + "\\" + path;
}

// Sorting makes the comparison independent of the order in which the set hands out its names.
std::vector<std::string> Names(CStringSet& set)
{
    std::vector<std::string> names;
    for (POSITION position = set.GetStartPosition(); position != nullptr;)
        names.push_back(set.GetNext(position).GetString());
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public testing::Test
{
protected:
    // Clearing before the test as well removes anything left behind by an earlier run that did not
    // reach TearDown.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestRoot); }
    // Only this fixture's own key: other test programs keep theirs under the same parent
    // in the shared prefix, and may be running at the same time.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestRoot); }

    // Constructing a CRegistry does not create its key; the first test checks that TestRoot is
    // still absent after reads.
    CRegistry store{HKEY_CURRENT_USER, TestRoot};
};

TEST_F(RegistryTest, ReadNeverCreatesTheKeyWriteCreatesThePath)
{
    // Two levels below TestRoot, and none of them exists after SetUp.
    CRegistry missing(HKEY_CURRENT_USER, "Software\\MBusTests\\Registry\\A\\B");
    DWORD value = 42;
    CString text("keep");
    // Failed reads must leave their targets alone; the checks on value and text below depend on
    // that.
    EXPECT_FALSE(missing.ReadDWORD("X", value));
    EXPECT_FALSE(missing.ReadString("X", text));
    EXPECT_FALSE(missing.Exists());
    EXPECT_FALSE(missing.DeleteSubKeyTree("C"));
    EXPECT_FALSE(missing.DeleteValue("X"));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(text, "keep");
    // None of the reads, queries or deletes above created even the top key.
    EXPECT_FALSE(KeyExists(TestRoot));

    // One write creates the whole missing path A\B, TestRoot included.
    EXPECT_TRUE(missing.WriteDWORD("X", 5));
    EXPECT_TRUE(missing.Exists());
    EXPECT_TRUE(missing.ReadDWORD("X", value));
    EXPECT_EQ(value, 5u);
}

enum class Read { DWord, Int, UInt, Long, Bool, Short, UShort, Int64, UInt64 };

struct TypedReadCase
{
    const char* name;
    Read read;
    bool succeeds;
    // Low bits of the target after the read; when the read fails, the sentinel cut to the target's
    // width.
    ULONGLONG expected; // the target's bits after the read (sentinel when it fails)
};

// Repeating pattern whose low 32 bits are 0x5A5A5A5A and low 16 bits 0x5A5A, so a read that wrote
// only part of its target would show up in the result.
const ULONGLONG Sentinel = 0x5A5A5A5A5A5A5A5Aull;

// The target starts as the sentinel cut to its width; returns it widened again.
bool DoRead(CRegistry& store, const TypedReadCase& c, ULONGLONG& bits)
{
    bool ok = false;
    switch (c.read)
    {
    case Read::DWord: { DWORD v = static_cast<DWORD>(Sentinel); ok = store.ReadDWORD(c.name, v); bits = v; break; }
    case Read::Int: { int v = static_cast<int>(Sentinel); ok = store.ReadInt(c.name, v); bits = static_cast<DWORD>(v); break; }
    case Read::UInt: { UINT v = static_cast<UINT>(Sentinel); ok = store.ReadUInt(c.name, v); bits = v; break; }
    case Read::Long: { LONG v = static_cast<LONG>(Sentinel); ok = store.ReadLong(c.name, v); bits = static_cast<DWORD>(v); break; }
    // The bool starts as false rather than the sentinel, so a failed bool read leaves bits at 0.
    case Read::Bool: { bool v = false; ok = store.ReadBool(c.name, v); bits = v ? 1 : 0; break; }
    case Read::Short: { SHORT v = static_cast<SHORT>(Sentinel); ok = store.ReadShort(c.name, v); bits = static_cast<USHORT>(v); break; }
    case Read::UShort: { USHORT v = static_cast<USHORT>(Sentinel); ok = store.ReadUShort(c.name, v); bits = v; break; }
    case Read::Int64: { LONGLONG v = static_cast<LONGLONG>(Sentinel); ok = store.ReadInt64(c.name, v); bits = static_cast<ULONGLONG>(v); break; }
    case Read::UInt64: { ULONGLONG v = Sentinel; ok = store.ReadUInt64(c.name, v); bits = v; break; }
    }
    return ok;
}

// Rows read the values planted at the start of the test. A successful narrow read keeps only the
// low bits: Dword12345 is stored as bytes 45 23 01 00, that is 0x00012345, so Short and UShort
// give 0x2345. Anything else is refused: the wrong type, a REG_DWORD that is not exactly 4 bytes,
// a REG_QWORD that is not exactly 8, big-endian, and binary values.
const TypedReadCase typedReadCases[] = {
    {"Dword7", Read::DWord, true, 7},
    {"Dword7", Read::Int, true, 7},
    {"Dword7", Read::UInt, true, 7},
    {"Dword7", Read::Long, true, 7},
    {"Dword7", Read::Bool, true, 1},
    {"Dword0", Read::Bool, true, 0},
    {"Dword12345", Read::Short, true, 0x2345},
    {"Dword12345", Read::UShort, true, 0x2345},
    {"DwordMax", Read::Int, true, 0xFFFFFFFF},
    {"SzOne", Read::DWord, false, 0x5A5A5A5A},
    {"SzOne", Read::Bool, false, 0},
    {"SzOne", Read::Int64, false, Sentinel},
    {"Missing", Read::DWord, false, 0x5A5A5A5A},
    {"Missing", Read::UInt64, false, Sentinel},
    // A DWORD of any other size would leave stale bytes in the target: refused.
    {"DwordShort", Read::DWord, false, 0x5A5A5A5A},
    {"DwordShort", Read::UShort, false, 0x5A5A},
    {"DwordLong", Read::Int, false, 0x5A5A5A5A},
    {"DwordEmpty", Read::Bool, false, 0},
    {"BigEndian", Read::DWord, false, 0x5A5A5A5A},
    {"Binary4", Read::UInt, false, 0x5A5A5A5A},
    {"Qword", Read::UInt64, true, 0x1122334455667788ull},
    {"Qword", Read::Int64, true, 0x1122334455667788ull},
    {"Qword", Read::DWord, false, 0x5A5A5A5A},
    {"DwordMax", Read::UInt64, true, 0xFFFFFFFFull}, // zero-extended, all 64 bits set
    {"DwordMax", Read::Int64, true, 0xFFFFFFFFull},
    {"Binary8", Read::UInt64, false, Sentinel},
    {"QwordShort", Read::Int64, false, Sentinel},
};

TEST_F(RegistryTest, TypedReadsTakeOnlyTheirTypeAndSize)
{
    SetRaw("", "Dword7", REG_DWORD, Bytes({7, 0, 0, 0}));
    SetRaw("", "Dword0", REG_DWORD, Bytes({0, 0, 0, 0}));
    SetRaw("", "Dword12345", REG_DWORD, Bytes({0x45, 0x23, 0x01, 0}));
    SetRaw("", "DwordMax", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // The string "1" with its terminator; numeric reads refuse it instead of parsing it.
    SetRaw("", "SzOne", REG_SZ, std::string("1", 2));
    // REG_DWORD values of 2, 5 and 0 bytes, each of which a typed read must refuse.
    SetRaw("", "DwordShort", REG_DWORD, Bytes({0x34, 0x12}));
    SetRaw("", "DwordLong", REG_DWORD, Bytes({1, 0, 0, 0, 0}));
    SetRaw("", "DwordEmpty", REG_DWORD, "");
    SetRaw("", "BigEndian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 1}));
    SetRaw("", "Binary4", REG_BINARY, Bytes({1, 0, 0, 0}));
    // Little-endian, so these bytes make 0x1122334455667788.
    SetRaw("", "Qword", REG_QWORD, Bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    SetRaw("", "Binary8", REG_BINARY, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    SetRaw("", "QwordShort", REG_QWORD, Bytes({1, 2, 3}));

    for (const TypedReadCase& c : typedReadCases)
    {
        // The read kind is printed as its enum number; for example, 0 is DWord.
        SCOPED_TRACE(std::string(c.name) + " read " + std::to_string(static_cast<int>(c.read)));
        ULONGLONG bits = 0;
        EXPECT_EQ(DoRead(store, c, bits), c.succeeds);
        EXPECT_EQ(bits, c.expected);
    }
}

struct StringCase
{
    const char* name;
    bool succeeds;
    const char* expected;
};

TEST_F(RegistryTest, ReadStringRules)
{
    // 1023 characters plus a terminator is the longest accepted; one character more is refused and
    // text is left as "keep".
    SetRaw("", "Max", REG_SZ, std::string(1023, 'x') + '\0');
    SetRaw("", "TooLong", REG_SZ, std::string(1024, 'x') + '\0');
    // REG_EXPAND_SZ is accepted and returned without expansion.
    SetRaw("", "Expand", REG_EXPAND_SZ, std::string("%TEMP%", 7));
    // The text ends at the first '\0', so "ab\0c\0" reads as "ab".
    SetRaw("", "Embedded", REG_SZ, std::string("ab\0c\0", 5));
    // A value of zero bytes reads as the empty string, not as a failure.
    SetRaw("", "Empty", REG_SZ, "");
    SetRaw("", "Number", REG_DWORD, Bytes({1, 0, 0, 0}));
    // REG_MULTI_SZ is refused even though it holds string data.
    SetRaw("", "Multi", REG_MULTI_SZ, std::string("a\0\0", 3));
    const std::string max(1023, 'x');
    const StringCase cases[] = {
        {"Max", true, max.c_str()},
        {"TooLong", false, "keep"},
        {"Expand", true, "%TEMP%"},
        {"Embedded", true, "ab"},
        {"Empty", true, ""},
        {"Number", false, "keep"},
        {"Multi", false, "keep"},
        {"Missing", false, "keep"},
    };
    for (const StringCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The text starts as "keep" so that a failed read which changed it would show.
        CString text("keep");
        EXPECT_EQ(store.ReadString(c.name, text), c.succeeds);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(RegistryTest, ReadBinaryFillsOnlyTheStartOfTheBuffer)
{
    // Stored from the 5 characters "abcde"; the read below gets six bytes, the last one zero.
    SetRaw("", "Six", REG_SZ, "abcde");
    char buffer[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    EXPECT_TRUE(store.ReadBinary("Six", buffer, sizeof(buffer)));
    // Only the value's bytes are written; '7' and '8' past them are untouched.
    EXPECT_EQ(std::string(buffer, 8), std::string("abcde\0" "78", 8));

    char small[3] = {'x', 'y', 'z'};
    // A buffer smaller than the value gives false and is left exactly as it was.
    EXPECT_FALSE(store.ReadBinary("Six", small, sizeof(small)));
    EXPECT_EQ(std::string(small, 3), "xyz");
    // A null buffer or a zero size is a broken precondition and throws instead of returning false.
    EXPECT_THROW(store.ReadBinary("Six", nullptr, 4), CInvalidArgException);
    EXPECT_THROW(store.ReadBinary("Six", small, 0), CInvalidArgException);
}

TEST_F(RegistryTest, WritesStoreTheirTypes)
{
    // REG_DWORD is little-endian, so 0x01020304 is stored as 04 03 02 01.
    EXPECT_TRUE(store.WriteDWORD("D", 0x01020304));
    // A bool is stored as a 4-byte REG_DWORD holding 1.
    EXPECT_TRUE(store.WriteBool("B", true));
    EXPECT_TRUE(store.WriteUInt64("Q", 0x0102030405060708ull));
    // -2 is stored as its two's-complement 64-bit bytes: FE followed by seven FF.
    EXPECT_TRUE(store.WriteInt64("N", -2));
    // The stored string includes its terminator: 5 bytes for "text".
    EXPECT_TRUE(store.WriteString("S", "text"));
    // A null name writes the key's default value, which GetRaw reads back under the name "".
    EXPECT_TRUE(store.WriteString(nullptr, "default"));
    EXPECT_TRUE(store.WriteBinary("Bin", "\x01\x02", 2, REG_BINARY));
    struct Expected
    {
        const char* name;
        DWORD type;
        std::string bytes;
    } expected[] = {
        {"D", REG_DWORD, Bytes({4, 3, 2, 1})},
        {"B", REG_DWORD, Bytes({1, 0, 0, 0})},
        {"Q", REG_QWORD, Bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {"N", REG_QWORD, Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"S", REG_SZ, std::string("text", 5)},
        {"", REG_SZ, std::string("default", 8)},
        {"Bin", REG_BINARY, Bytes({1, 2})},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.name);
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(GetRaw(TestRoot, e.name, type, bytes));
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(bytes, e.bytes);
    }
    DWORD size = 0, type = 0;
    // The size is the value's byte count: 8 for a QWORD.
    EXPECT_TRUE(store.GetValueSize("Q", size));
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(store.GetValueType("S", type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(store.ValueExists("B"));
    EXPECT_FALSE(store.ValueExists("Nothing"));
    // As with reads, null data or a zero size throws.
    EXPECT_THROW(store.WriteBinary("Bin", nullptr, 2, REG_BINARY), CInvalidArgException);
    EXPECT_THROW(store.WriteBinary("Bin", "x", 0, REG_BINARY), CInvalidArgException);
}

TEST_F(RegistryTest, WriteStringOfNullCreatesThePathButNoValue)
{
    CRegistry deep(HKEY_CURRENT_USER, "Software\\MBusTests\\Registry\\Deep\\Er");
    // A null value fails the write, but the missing key path is still created; the value itself is
    // not.
    EXPECT_FALSE(deep.WriteString("S", nullptr));
    EXPECT_TRUE(deep.Exists());
    EXPECT_FALSE(deep.ValueExists("S"));
}

struct PathCase
{
    const char* path;
    bool throws;
    std::vector<std::string> components;
};

TEST(RegistryPathTest, SplittingAndNaming)
{
    // A trailing backslash is dropped and spaces are kept; empty and null paths have no
    // components. An empty component, from a doubled or leading backslash, makes the constructor
    // throw.
    const PathCase cases[] = {
        {"A\\B\\", false, {"A", "B"}},
        {"A", false, {"A"}},
        {"A b\\c d", false, {"A b", "c d"}},
        {"", false, {}},
        {nullptr, false, {}},
        {"A\\\\B", true, {}},
        {"\\A", true, {}},
        {"\\", true, {}},
    };
    for (const PathCase& c : cases)
    {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        if (c.throws)
        {
            EXPECT_THROW(CRegistry(HKEY_CURRENT_USER, c.path), CInvalidArgException);
            continue;
        }
        CRegistry store(HKEY_CURRENT_USER, c.path);
        std::vector<std::string> components;
        for (const CString& component : store.GetComponents())
            components.push_back(component.GetString());
        EXPECT_EQ(components, c.components);
    }

    // The path is SOFTWARE, then the company, then the application. An empty or null company drops
    // the application name as well.
    EXPECT_EQ(CApplicationRegistry("Zantrel", "Vexmor Server").GetFullPath(),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zantrel\\Vexmor Server");
    EXPECT_EQ(CApplicationRegistry("", "Vexmor Server").GetFullPath(), "HKEY_LOCAL_MACHINE\\SOFTWARE");
    EXPECT_EQ(CApplicationRegistry(nullptr, nullptr).GetFullPath(), "HKEY_LOCAL_MACHINE\\SOFTWARE");
    CApplicationRegistry named("A\\B", nullptr);
    named.SetApplicationName("C");
    // The components are SOFTWARE, "A\\B" and "C": a company name is not split at its backslash.
    EXPECT_EQ(named.GetComponents().size(), 3u); // a name is one component, "\" or not
    // With no sub-path the full path is the root's name followed by a single backslash.
    EXPECT_EQ(CRegistry(HKEY_CURRENT_USER).GetFullPath(), "HKEY_CURRENT_USER\\");
    EXPECT_EQ(CRegistry(HKEY_CLASSES_ROOT, "AppID").GetFullPath(), "HKEY_CLASSES_ROOT\\AppID");
    EXPECT_EQ(CRegistry(reinterpret_cast<HKEY>(0x1234), "x").GetFullPath(), "??\\x");

    CRegistry base(HKEY_CURRENT_USER, "A");
    // A sub-key opened from this store joins the two paths and keeps its view bits.
    base.SetViewBits(KEY_WOW64_64KEY);
    const std::unique_ptr<CAbstractRegistry> sub = base.OpenSubKey("B\\C");
    EXPECT_EQ(sub->GetFullPath(), "HKEY_CURRENT_USER\\A\\B\\C");
    EXPECT_EQ(static_cast<CRegistry*>(sub.get())->GetViewBits(), static_cast<REGSAM>(KEY_WOW64_64KEY));
}

// Writes under HKEY_LOCAL_MACHINE, so this test needs write access there. The fixture only cleans
// HKEY_CURRENT_USER, so the test deletes its own key.
TEST_F(RegistryTest, ApplicationRegistryUnderLocalMachine)
{
    CApplicationRegistry app("MBusTests", "RegistryTestApplication");
    EXPECT_TRUE(app.WriteDWORD("Level", 3));
    int level = 0;
    EXPECT_TRUE(app.ReadInt("Level", level));
    EXPECT_EQ(level, 3);
    CRegistry parent(HKEY_LOCAL_MACHINE, "SOFTWARE\\MBusTests");
    EXPECT_TRUE(parent.DeleteSubKeyTree("RegistryTestApplication"));
    // Once the parent has deleted the tree, the application's key no longer exists.
    EXPECT_FALSE(app.Exists());
}

class StopAfter : public CRegistryKeyVisitor
{
public:
    int calls = 0;
    // Counts each visit and returns true only while the count is below the limit that argument
    // points to; with a limit of 1, the first visit already returns false.
    bool Visit(LPCSTR, void* argument) override { return ++calls < *static_cast<int*>(argument); }
};

TEST_F(RegistryTest, Enumerations)
{
    SetRaw("", "V1", REG_DWORD, Bytes({1, 0, 0, 0}));
    SetRaw("", "V2", REG_SZ, std::string("x", 2));
    SetRaw("K1", "x", REG_SZ, std::string("x", 2));
    SetRaw("K2", "x", REG_SZ, std::string("x", 2));

    CStringSet values;
    // With true, the default value's empty name is added as well. No default was written here, so
    // the empty name is listed even though the default value does not exist.
    EXPECT_TRUE(store.EnumValues(&values, true));
    EXPECT_EQ(Names(values), (std::vector<std::string>{"", "V1", "V2"}));
    CStringSet withoutDefault;
    EXPECT_TRUE(store.EnumValues(&withoutDefault, false));
    EXPECT_EQ(Names(withoutDefault), (std::vector<std::string>{"V1", "V2"}));

    CStringSet keys;
    EXPECT_TRUE(store.EnumSubKeys(&keys));
    EXPECT_EQ(Names(keys), (std::vector<std::string>{"K1", "K2"}));

    StopAfter visitor;
    int limit = 1;
    CStringSet stopped;
    // The visitor's false stops the walk, and the enumeration returns false. The set still holds
    // the one key that was visited.
    EXPECT_FALSE(store.EnumSubKeys(&stopped, &visitor, &limit));
    EXPECT_EQ(visitor.calls, 1);
    EXPECT_EQ(stopped.GetCount(), 1);

    CStringSet missing;
    // Enumerating a key that does not exist fails.
    EXPECT_FALSE(CRegistry(HKEY_CURRENT_USER, "Software\\MBusTests\\None").EnumSubKeys(&missing));

    // A name that does not fit the 255-character buffer ends the walk with false. Wine
    // refuses to create such a key, so this part runs only where the key can be made.
    HKEY longKey = nullptr;
    // The sub-key name is 255 'L's, longer than the buffer can hold with its terminator.
    const std::string longName = std::string(TestRoot) + "\\" + std::string(255, 'L');
    if (RegCreateKeyExA(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &longKey,
                        nullptr) == ERROR_SUCCESS)
    {
        RegCloseKey(longKey);
        CStringSet tooLong;
        EXPECT_FALSE(store.EnumSubKeys(&tooLong));
    }
}

TEST_F(RegistryTest, DeleteSubKeyAndTree)
{
    SetRaw("T\\A\\B", "x", REG_DWORD, Bytes({1, 0, 0, 0}));
    SetRaw("T\\A\\C", "y", REG_DWORD, Bytes({1, 0, 0, 0}));
    SetRaw("T", "z", REG_DWORD, Bytes({1, 0, 0, 0}));
    // DeleteSubKey refuses T because it has sub-keys, A with B and C below it; the whole tree
    // needs DeleteSubKeyTree.
    EXPECT_FALSE(store.DeleteSubKey("T")); // has sub-keys
    EXPECT_TRUE(store.DeleteSubKeyTree("T"));
    EXPECT_FALSE(KeyExists(Sub("T")));
    // Deleting a tree that is already gone reports false.
    EXPECT_FALSE(store.DeleteSubKeyTree("T"));
    EXPECT_TRUE(store.CreateSubKey("Leaf"));
    EXPECT_TRUE(KeyExists(Sub("Leaf")));
    // Recreating a key that already exists succeeds.
    EXPECT_TRUE(store.RecreateSubKey("Leaf"));
    EXPECT_TRUE(store.DeleteSubKey("Leaf"));
    EXPECT_FALSE(KeyExists(Sub("Leaf")));
    // Empty or null names throw rather than act on the store's own key.
    EXPECT_THROW(store.DeleteSubKey(""), CInvalidArgException);
    EXPECT_THROW(store.DeleteSubKeyTree(nullptr), CInvalidArgException);
    EXPECT_THROW(store.CreateSubKey(""), CInvalidArgException);
    EXPECT_THROW(store.DeleteValue(""), CInvalidArgException);
}

TEST_F(RegistryTest, CopySubKeyTreeReproducesValuesAndKeys)
{
    const struct
    {
        const char* key;
        const char* name;
        DWORD type;
        std::string bytes;
    } values[] = {
        {"Src", "", REG_SZ, std::string("default", 8)},
        {"Src", "D", REG_DWORD, Bytes({1, 2, 3, 4})},
        {"Src", "Q", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"Src", "Bin", REG_BINARY, Bytes({0, 0xFF, 0})},
        {"Src", "EmptyBin", REG_BINARY, ""},
        {"Src", "EmptySz", REG_SZ, ""},
        {"Src\\Sub", "S", REG_EXPAND_SZ, std::string("%X%", 4)},
        {"Src\\Sub\\Deeper", "M", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
    };
    for (const auto& v : values)
        SetRaw(v.key, v.name, v.type, v.bytes);

    // The copy is recursive and keeps each value's type and bytes exactly. This includes the
    // default value, zero-length values, and the expand and multi-string types.
    EXPECT_TRUE(store.CopySubKey("Src", "Dst"));
    for (const auto& v : values)
    {
        // Adding 3 skips "Src", so "Src\\Sub" maps to "Dst\\Sub" and "Src" maps to "Dst".
        const std::string copied = std::string("Dst") + (v.key + 3);
        SCOPED_TRACE(copied + " " + v.name);
        DWORD type = 0;
        std::string bytes;
        ASSERT_TRUE(GetRaw(Sub(copied.c_str()), v.name, type, bytes));
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(bytes, v.bytes);
    }
    // A missing source fails, and no destination key is left behind.
    EXPECT_FALSE(store.CopySubKey("NoSuchKey", "Dst2"));
    EXPECT_FALSE(KeyExists(Sub("Dst2")));
}

TEST_F(RegistryTest, MoveValueAndSubKey)
{
    SetRaw("", "From", REG_DWORD, Bytes({1, 0, 0, 0}));
    SetRaw("", "To", REG_DWORD, Bytes({2, 0, 0, 0}));
    // A move onto an existing value is refused, and both values stay as they were.
    EXPECT_FALSE(store.MoveValue("From", "To"));
    DWORD value = 0;
    EXPECT_TRUE(store.ReadDWORD("From", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(store.ReadDWORD("To", value));
    EXPECT_EQ(value, 2u);

    // Moving to a free name creates the new value and removes the old one.
    EXPECT_TRUE(store.MoveValue("From", "New"));
    EXPECT_FALSE(store.ValueExists("From"));
    EXPECT_TRUE(store.ReadDWORD("New", value));
    EXPECT_EQ(value, 1u);

    SetRaw("Flat", "x", REG_DWORD, Bytes({1, 0, 0, 0}));
    EXPECT_TRUE(store.MoveSubKey("Flat", "Moved"));
    EXPECT_FALSE(KeyExists(Sub("Flat")));
    EXPECT_TRUE(KeyExists(Sub("Moved")));
    // A source with sub-keys is copied but not deleted.
    SetRaw("Nested\\Child", "x", REG_DWORD, Bytes({1, 0, 0, 0}));
    // The sub-keys are copied to Moved2, but Nested is kept and the move reports false.
    EXPECT_FALSE(store.MoveSubKey("Nested", "Moved2"));
    EXPECT_TRUE(KeyExists(Sub("Nested\\Child")));
    EXPECT_TRUE(KeyExists(Sub("Moved2\\Child")));
    // Moved already exists from the flat move above, so this move fails.
    EXPECT_FALSE(store.MoveSubKey("Nested", "Moved"));
}
} // namespace
