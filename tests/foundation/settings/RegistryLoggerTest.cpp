/*
 * Checks that a registry logger passes reads, queries and writes through to the store it wraps, in
 * call order, and that operations the subclass completes itself do not reach the store.
 * CRecordingStore appends each operation's name to a list and reports success, so every forwarded
 * call succeeds. CTestLogger fills in the structural operations (create, open, delete, enumerate)
 * with answers that never touch the store. The test calls every forwarded method once, then
 * compares the recorded names with the expected sequence. It also checks that the level given at
 * construction is kept and that a null store is refused.
 */
#include "foundation/settings/RegistryLogger.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A store that records which operation reached it.
class CRecordingStore : public CAbstractRegistry
{
public:
    // Names in the order they reached the store; the test compares the whole vector, so both order
    // and count matter.
    std::vector<std::string> calls;

    // Returning true lets the test chain calls with && and still reach every one; a false here
    // would cut the chain short.
    bool Record(const char* operation)
    {
        calls.emplace_back(operation);
        return true;
    }

    bool CreateSubKey(LPCSTR) override { return Record("CreateSubKey"); }
    // Records nothing and returns no key; the test never opens a sub-key through the logger.
    std::unique_ptr<CAbstractRegistry> OpenSubKey(LPCSTR) override { return nullptr; }
    bool DeleteSubKey(LPCSTR) override { return Record("DeleteSubKey"); }
    bool DeleteValue(LPCSTR) override { return Record("DeleteValue"); }
    bool EnumSubKeys(CStringSet*, CRegistryKeyVisitor*, void*) override { return Record("EnumSubKeys"); }
    bool EnumValues(CStringSet*, bool) override { return Record("EnumValues"); }
    bool Exists() override { return Record("Exists"); }
    // The fixed "recorded" answer shows that the logger's path came from the store and was not
    // built by the logger.
    CString GetFullPath() override { return Record("GetFullPath") ? "recorded" : ""; }
    bool ReadUInt64(LPCSTR, ULONGLONG&) override { return Record("ReadUInt64"); }
    bool ReadInt64(LPCSTR, LONGLONG&) override { return Record("ReadInt64"); }
    bool ReadBinary(LPCSTR, void*, DWORD) override { return Record("ReadBinary"); }
    bool ReadString(LPCSTR, CString&) override { return Record("ReadString"); }
    bool ReadUShort(LPCSTR, USHORT&) override { return Record("ReadUShort"); }
    bool ReadShort(LPCSTR, SHORT&) override { return Record("ReadShort"); }
    bool ReadUInt(LPCSTR, UINT&) override { return Record("ReadUInt"); }
    bool ReadInt(LPCSTR, int&) override { return Record("ReadInt"); }
    bool ReadDWORD(LPCSTR, DWORD&) override { return Record("ReadDWORD"); }
    bool ReadLong(LPCSTR, LONG&) override { return Record("ReadLong"); }
    bool ReadBool(LPCSTR, bool&) override { return Record("ReadBool"); }
    bool GetValueSize(LPCSTR, DWORD&) override { return Record("GetValueSize"); }
    bool GetValueType(LPCSTR, DWORD&) override { return Record("GetValueType"); }
    bool DeleteSubKeyTree(LPCSTR) override { return Record("DeleteSubKeyTree"); }
    bool WriteBinary(LPCSTR, const void*, DWORD, DWORD) override { return Record("WriteBinary"); }
    bool WriteUInt64(LPCSTR, ULONGLONG) override { return Record("WriteUInt64"); }
    bool WriteInt64(LPCSTR, LONGLONG) override { return Record("WriteInt64"); }
    bool WriteDWORD(LPCSTR, DWORD) override { return Record("WriteDWORD"); }
    bool WriteBool(LPCSTR, bool) override { return Record("WriteBool"); }
    bool WriteString(LPCSTR, LPCSTR) override { return Record("WriteString"); }
    bool WriteEmptyValue(LPCSTR, DWORD) override { return Record("WriteEmptyValue"); }
};

// The logger completed with the operations it leaves open, which must not forward.
class CTestLogger : public CRegistryLogger
{
public:
    using CRegistryLogger::CRegistryLogger;

    // These answer false without calling the base class, so the store sees none of them;
    // DeleteValue below relies on this.
    bool CreateSubKey(LPCSTR) override { return false; }
    std::unique_ptr<CAbstractRegistry> OpenSubKey(LPCSTR) override { return nullptr; }
    bool DeleteSubKey(LPCSTR) override { return false; }
    bool DeleteValue(LPCSTR) override { return false; }
    bool EnumSubKeys(CStringSet*, CRegistryKeyVisitor*, void*) override { return false; }
    bool EnumValues(CStringSet*, bool) override { return false; }
    bool DeleteSubKeyTree(LPCSTR) override { return false; }
};

TEST(RegistryLoggerTest, ForwardsReadsQueriesAndWrites)
{
    CRecordingStore store;
    // The second argument is the level, which GetLevel must hand back unchanged.
    CTestLogger logger(&store, 3);
    EXPECT_EQ(logger.GetLevel(), 3);
    ULONGLONG u64 = 0;
    LONGLONG i64 = 0;
    char buffer[4];
    CString text;
    USHORT us = 0;
    SHORT s = 0;
    UINT u = 0;
    int i = 0;
    DWORD dw = 0;
    LONG l = 0;
    bool b = false;
    EXPECT_TRUE(logger.Exists());
    EXPECT_EQ(logger.GetFullPath(), "recorded");
    // && stops at the first false, so a failed forward would also drop every later name from
    // store.calls and the comparison below would fail.
    EXPECT_TRUE(logger.ReadUInt64("v", u64) && logger.ReadInt64("v", i64) && logger.ReadBinary("v", buffer, 4)
                && logger.ReadString("v", text) && logger.ReadUShort("v", us) && logger.ReadShort("v", s)
                && logger.ReadUInt("v", u) && logger.ReadInt("v", i) && logger.ReadDWORD("v", dw)
                && logger.ReadLong("v", l) && logger.ReadBool("v", b) && logger.GetValueSize("v", dw)
                && logger.GetValueType("v", dw));
    EXPECT_TRUE(logger.WriteBinary("v", buffer, 4, REG_BINARY) && logger.WriteUInt64("v", 1)
                && logger.WriteInt64("v", 1) && logger.WriteDWORD("v", 1) && logger.WriteBool("v", true)
                && logger.WriteString("v", "x") && logger.WriteEmptyValue("v", REG_SZ));
    // This goes to CTestLogger's own DeleteValue, so it fails and the expected list has no
    // "DeleteValue".
    EXPECT_FALSE(logger.DeleteValue("v"));
    EXPECT_EQ(store.calls,
              (std::vector<std::string>{"Exists", "GetFullPath", "ReadUInt64", "ReadInt64", "ReadBinary",
                                        "ReadString", "ReadUShort", "ReadShort", "ReadUInt", "ReadInt",
                                        "ReadDWORD", "ReadLong", "ReadBool", "GetValueSize", "GetValueType",
                                        "WriteBinary", "WriteUInt64", "WriteInt64", "WriteDWORD", "WriteBool",
                                        "WriteString", "WriteEmptyValue"}));
    // The constructor refuses a null store by throwing, rather than keeping a pointer that later
    // calls would use.
    EXPECT_THROW(CTestLogger(nullptr, 0), CInvalidArgException);
}
} // namespace
