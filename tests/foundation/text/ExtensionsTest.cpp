/*
 * Checks several small foundation helpers one test at a time: a scoped thread-priority guard,
 * names for control characters and decoding them back, reading lines from a file, object
 * registration, spotting debug fill values and bad BSTR variants, and thread naming. Each test
 * builds its own input, calls the helper and compares the result. Tables of cases run in loops
 * under SCOPED_TRACE, so a failure names its row. Tests that change thread state do it on a
 * separate std::thread and join it, so the thread gtest runs on keeps its priority and
 * description.
 */
#include "foundation/text/ControlCharNames.h"
#include "foundation/com/DebugChecks.h"
#include "foundation/threads/LocalThreadPriority.h"
#include "foundation/mixins/ObjectPlus.h"
#include "foundation/mixins/ObjectTracker.h"
#include "foundation/text/ReadLine.h"
#include "foundation/sync/KernelHandle.h"
#include "foundation/threads/ThreadName.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

TEST(LocalThreadPriority, RestoresThePriorityOnEveryWayOut)
{
    // The priority checks run on their own thread, so lowering the priority never touches the
    // gtest thread. Setting NORMAL first gives the restore checks a known value to return to.
    std::thread([] {
        const HANDLE self = GetCurrentThread();
        ASSERT_TRUE(SetThreadPriority(self, THREAD_PRIORITY_NORMAL));
        {
            CLocalThreadPriority lowered(THREAD_PRIORITY_LOWEST);
            EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_LOWEST);
        }
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);

        // Leaving the scope by an exception must restore the priority just as leaving it normally
        // does. EXPECT_THROW takes the whole block as its statement, so the guard is destroyed
        // during unwinding.
        EXPECT_THROW(
            {
                CLocalThreadPriority lowered(THREAD_PRIORITY_LOWEST);
                EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_LOWEST);
                ThrowInvalidArgException();
            },
            CInvalidArgException);
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);

        // A priority the constructor rejects throws CInvalidArgException and leaves the thread's
        // priority as it was.
        EXPECT_THROW(CLocalThreadPriority(12345), CInvalidArgException);
        EXPECT_EQ(GetThreadPriority(self), THREAD_PRIORITY_NORMAL);
    }).join();
}

TEST(ControlCharNames, CharToName)
{
    struct Case
    {
        char ch;
        const char* name;
    };
    // Control characters map to bracketed names and printable ones stay as they are. Bytes from
    // 0x80 up are shown as their signed char value, so '\xFF' reads "<-1>" and '\x80' reads
    // "<-128>".
    const Case cases[] = {
        {'\0', "<NUL>"},      {'\t', "<HT>"},       {'\r', "<CR>"},
        {'\x1F', "<US>"},     {'\x7F', "<DEL>"},    {'A', "A"},
        {' ', " "},           {'~', "~"},           {'\xFF', "<-1>"},
        {'\x80', "<-128>"},
    };
    // The streamed int names the failing character, since a control character would not print
    // readably.
    for (const Case& test : cases)
        EXPECT_EQ(CharToName(test.ch), test.name) << static_cast<int>(test.ch);
}

TEST(ControlCharNames, WCharToName)
{
    EXPECT_EQ(WCharToName(L'\r'), "<CR>");
    EXPECT_EQ(WCharToName(L'\x7F'), "<DEL>");
    EXPECT_EQ(WCharToName(L'z'), "z");
    // Unlike CharToName, wide characters are numbered unsigned: L'\xE4' gives "<228>" and
    // L'\x20AC' gives "<8364>".
    EXPECT_EQ(WCharToName(L'\xE4'), "<228>");
    EXPECT_EQ(WCharToName(L'\x20AC'), "<8364>");
}

TEST(ControlCharNames, EncodeControlChars)
{
    EXPECT_EQ(EncodeControlChars(CString("a\r\nb")), "a<CR><LF>b");
    EXPECT_EQ(EncodeControlChars(std::wstring_view(L"x\t\xE4")), "x<HT><228>");
}

TEST(ControlCharNames, DecodeControlChars)
{
    struct Case
    {
        const char* text;
        bool decoded;
        std::string out;
    };
    // Each row gives the text, whether decoding succeeds and what gets appended. Names match
    // regardless of case, and a lone '>' is literal. On failure the output keeps what was decoded
    // before the bad part, so "a<HT" yields "a". Numbered forms such as "<228>", which the
    // encoders produce, are not decoded.
    const Case cases[] = {
        {"a<HT>b", true, "a\tb"},
        {"a<ht>b", true, "a\tb"},
        {"<cr><lf>", true, "\r\n"},
        {"<NUL>x", true, std::string("\0x", 2)},
        {"a>b", true, "a>b"},
        {"", true, ""},
        {"a<HT", false, "a"},
        {"a<", false, "a"},
        {"<TAB>", false, ""},
        {"<XYZ>", false, ""},
        {"x<>", false, "x"},
        {"<<CR>", false, ""},
        {"<228>", false, ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.text);
        // Starting from "pre:" shows that DecodeControlChars appends to the string rather than
        // replacing it.
        CString out("pre:");
        EXPECT_EQ(DecodeControlChars(test.text, out), test.decoded);
        // The string is built with an explicit length, so the embedded NUL from "<NUL>x" is
        // compared instead of cutting the string short.
        EXPECT_EQ(std::string(out.GetString(), out.GetLength()), "pre:" + test.out);
    }
}

TEST(ReadLine, SplitsOnEveryLineEnd)
{
    char directory[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, directory), 0u);
    ASSERT_NE(GetTempFileNameA(directory, "rl", 0, path), 0u);
    {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        // Mixed line ends: "\r\n" and "\n\r" each count as one end, and a lone "\r" or "\n" ends a
        // line. So "B\n\n" gives "B" and then an empty line, "D\r\r" gives "D" and then an empty
        // line, and the final "E" ends at end of file.
        const char bytes[] = "A\r\nB\n\nC\n\rD\r\rE";
        // sizeof counts the terminating NUL, so one is taken off to write only the text bytes.
        file.Write(bytes, sizeof bytes - 1);
    }
    {
        CFile file(path, CFile::modeRead);
        const char* expected[] = {"A", "B", "", "C", "D", "", "E"};
        CString line;
        for (const char* text : expected)
        {
            ReadLine(file, line);
            EXPECT_EQ(line, text);
        }
        // After the seven expected lines the file is fully consumed. Reading once more at end of
        // file leaves the line empty.
        EXPECT_EQ(file.GetPosition(), file.GetLength());
        ReadLine(file, line);
        EXPECT_TRUE(line.IsEmpty());
    }
    DeleteFileA(path);
}

TEST(ObjectTracker, RegistersEachObjectOnce)
{
    CObjectTracker tracker;
    CObjectPlus object;
    tracker.Add(&object);
    EXPECT_EQ(tracker.GetSequenceCounter(), 1);
    // Adding the same object twice throws, as do removing one that is no longer registered and
    // passing nullptr to either call.
    EXPECT_THROW(tracker.Add(&object), CInvalidArgException);
    EXPECT_EQ(tracker.GetSequenceCounter(), 2) << "the counter moves on all the same";
    tracker.Remove(&object);
    EXPECT_THROW(tracker.Remove(&object), CInvalidArgException);
    EXPECT_THROW(tracker.Add(nullptr), CInvalidArgException);
    EXPECT_THROW(tracker.Remove(nullptr), CInvalidArgException);
}

TEST(ObjectTracker, ObjectPlusRegistersForItsLifetime)
{
    // The singleton also counts objects from elsewhere, so the checks use the difference from the
    // count taken before.
    CObjectTracker& tracker = CObjectTracker::GetInstance();
    const INT_PTR before = tracker.GetCount();
    {
        CObjectPlus first;
        // Copy construction registers the copy as an object of its own, so two live objects add
        // two to the count. Both are gone again once the scope ends.
        CObjectPlus second(first);
        EXPECT_EQ(tracker.GetCount(), before + 2);
    }
    EXPECT_EQ(tracker.GetCount(), before);
}

TEST(DebugChecks, FillValues)
{
    struct Case
    {
        int bits;
        ULONGLONG value;
        bool fill;
    };
    // Each row is a bit width, a value and whether it counts as a fill value. In the table only
    // widths 16, 32 and 64 give true; 8 and 48 give false even for 0xCC. A 64-bit value can count
    // with one half zero, as 0x00000000FEEEFEEE and 0xABABABAB00000000 show.
    const Case cases[] = {
        {16, 0xCDCD, true},          {16, 0x1234F00D, true},     {16, 0x1234, false},
        {32, 0xBAADF00D, true},      {32, 0xFEEEFEEE, true},     {32, 0xF00D, false},
        {64, 0xCDCDCDCDCDCDCDCD, true}, {64, 0x00000000FEEEFEEE, true}, {64, 0xABABABAB00000000, true},
        {64, 0x0000000012345678, false}, {8, 0xCC, false},       {48, 0xCCCCCCCC, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.bits << " " << std::hex << test.value);
        EXPECT_EQ(IsDebugFillValue(test.bits, test.value), test.fill);
    }
    EXPECT_TRUE(IsDebugFillPointer(static_cast<ULONG_PTR>(0xCDCDCDCDCDCDCDCDULL)));
    EXPECT_TRUE(IsDebugFillPointer(0xFEEEFEEE));
    EXPECT_FALSE(IsDebugFillPointer(0x12345678));
}

TEST(DebugChecks, BadBstrVariant)
{
    VARIANT value;
    VariantInit(&value);
    // An empty variant and a VT_BSTR holding a null BSTR both pass. Only a null VARIANT pointer
    // and a BSTR at an address such as 0x10 count as bad.
    EXPECT_FALSE(IsBadBstrVariant(&value));
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = nullptr;
    EXPECT_FALSE(IsBadBstrVariant(&value));
    V_BSTR(&value) = SysAllocString(L"text");
    EXPECT_FALSE(IsBadBstrVariant(&value));
    // VariantClear frees the string and resets the type to VT_EMPTY, so the type is set again
    // before the bad pointer goes in.
    VariantClear(&value);
    EXPECT_TRUE(IsBadBstrVariant(nullptr));
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = reinterpret_cast<BSTR>(static_cast<ULONG_PTR>(0x10));
    EXPECT_TRUE(IsBadBstrVariant(&value));
}

namespace
{
// The thread's description as the system keeps it; "<failed>" when it cannot be read.
std::wstring ThreadDescription(HANDLE thread)
{
    using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // GetThreadDescription is looked up in kernel32 at run time. Where the export is absent, the
    // helper reports "<missing>" instead of failing to load.
    const auto getDescription = reinterpret_cast<GetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadDescription")));
    if (getDescription == nullptr)
        return L"<missing>";
    PWSTR description = nullptr;
    if (FAILED(getDescription(thread, &description)))
        return L"<failed>";
    // The system allocates the description, and it is released with LocalFree. The returned
    // wstring is constructed from it before the owner is destroyed.
    const std::unique_ptr<wchar_t, decltype(&LocalFree)> owner(description, &LocalFree);
    return description;
}
}

TEST(ThreadName, NamesTheCallingThreadOrAnother)
{
    std::wstring ownName;
    // Naming the calling thread is checked on a fresh thread so the gtest thread keeps its own
    // description.
    std::thread([&ownName] {
        SetThreadName("Meter reader");
        ownName = ThreadDescription(GetCurrentThread());
    }).join();
    EXPECT_EQ(ownName, L"Meter reader");

    std::atomic<DWORD> otherId{0};
    std::atomic<bool> release{false};
    // The other thread publishes its id and then waits for release, so it is still alive while it
    // is named and opened.
    std::thread other([&] {
        otherId = GetCurrentThreadId();
        while (!release)
            Sleep(1);
    });
    // Spin until the id is known, since SetThreadNameEx is given that id.
    while (otherId == 0)
        Sleep(1);
    SetThreadNameEx(otherId, "Poller COM5");
    // THREAD_QUERY_LIMITED_INFORMATION is the access GetThreadDescription needs to read the name
    // back.
    const CKernelHandle otherThread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, otherId));
    EXPECT_TRUE(otherThread);
    EXPECT_EQ(ThreadDescription(otherThread.Get()), L"Poller COM5");
    // Releasing before the join lets the wait loop end; joining first would block forever.
    release = true;
    other.join();

    SetThreadNameEx(0x7FFFFFF0, "no such thread"); // nothing happens
    // A null name for the current thread must return without throwing.
    SetThreadNameEx(CurrentThreadId, nullptr);
}
