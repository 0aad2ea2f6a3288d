/*
 * Checks how CTextEventLogUtils turns the parts of an event-log record into text: type names, data
 * bytes as hex, the user SID, category names and event messages. Category names and event messages
 * are read from the running executable's message table, which MessageModule supplies. Each false
 * result these tests provoke leaves the output empty, except GetEventTypeName, which leaves it
 * untouched. In the one-line message form, each CRLF of the message becomes one blank.
 */
#include "comhost/TextEventLogUtils.h"

#include "comhost/EventIds.h"

#include <gtest/gtest.h>

namespace
{
// The test program carries the module's message table, as MBus.exe does.
HMODULE MessageModule()
{
    // A null name returns the handle of the executable that started the process, so lookups go to
    // the message table linked into the test binary.
    return ::GetModuleHandleA(nullptr);
}
}

TEST(TextEventLogUtils, EventTypeNames)
{
    // Types 3 and 32 are neither zero nor one of the listed values, so they must give false and
    // leave the text as it was.
    const struct
    {
        WORD type;
        const char* name; // NULL: no name
    } cases[] = {
        {0, "Success"}, {1, "Error"}, {2, "Warning"}, {4, "Information"}, {8, "Success audit"},
        {16, "Failure audit"}, {3, nullptr}, {32, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Seeding a marker shows whether a failed lookup writes to the output: for type 3 the
        // expected text stays "unchanged".
        CString text("unchanged");
        EXPECT_EQ(c.name != nullptr, CTextEventLogUtils::GetEventTypeName(c.type, text));
        EXPECT_STREQ(c.name != nullptr ? c.name : "unchanged", text);
    }
}

TEST(TextEventLogUtils, DataAsLowerCaseHexBytes)
{
    // Each byte prints as two lower-case hex digits with one blank between bytes, so 0x00, 0xAB,
    // 0x7F give "00 ab 7f" with no trailing blank.
    const BYTE data[] = {0x00, 0xAB, 0x7F};
    CString text("x");
    EXPECT_TRUE(CTextEventLogUtils::FormatData(3, data, text));
    EXPECT_STREQ("00 ab 7f", text);
    // A zero length with a null pointer still succeeds and replaces the earlier "x" with an empty
    // string.
    EXPECT_TRUE(CTextEventLogUtils::FormatData(0, nullptr, text));
    EXPECT_STREQ("", text);
}

TEST(TextEventLogUtils, SidTextIsAlwaysEmpty)
{
    CString text("x");
    // Whatever bytes the SID holds, the text comes out empty and the call still reports success.
    BYTE sid[16] = {1};
    EXPECT_TRUE(CTextEventLogUtils::FormatUserSid(sid, text));
    EXPECT_STREQ("", text);
}

TEST(TextEventLogUtils, CategoryNamesComeFromTheMessageTable)
{
    CString text;
    EXPECT_TRUE(CTextEventLogUtils::FormatCategory(ModuleStatusCategory, MessageModule(), text));
    // The message's line end becomes a blank, as FormatMessage makes it.
    EXPECT_STREQ("Module status ", text);
    EXPECT_TRUE(CTextEventLogUtils::FormatCategory(ServiceStatusCategory, MessageModule(), text));
    EXPECT_STREQ("Service status ", text);
    // Category 3 has no entry in the table, so the call fails and clears the text that the
    // previous call set.
    EXPECT_FALSE(CTextEventLogUtils::FormatCategory(3, MessageModule(), text));
    EXPECT_STREQ("", text);
    text = "x";
    // A null module also fails and clears the seeded "x".
    EXPECT_FALSE(CTextEventLogUtils::FormatCategory(1, nullptr, text));
    EXPECT_STREQ("", text);
}

// Every event the module can write has its text, with the inserts in place and the
// message's own line ends kept out of the one-line form.
TEST(TextEventLogUtils, EveryEventHasItsText)
{
    const struct
    {
        DWORD id;
        const char* text;
    } cases[] = {
        {EventServiceStopped, "Service stopped. Service name: 'P1'. "},
        {EventServiceStartPending, "Service start pending. Service name: 'P1'. "},
        {EventServiceStopPending, "Service stop pending. Service name: 'P1'. "},
        {EventServiceRunning, "Service running. Service name: 'P1'. "},
        {EventServiceContinuePending, "Service continue pending. Service name: 'P1'. "},
        {EventServicePausePending, "Service pause pending. Service name: 'P1'. "},
        {EventServicePaused, "Service paused. Service name: 'P1'. "},
        {EventModuleStarting, "Module starting, version: 'P2'. Process ID: P1. "},
        {EventModuleStopping, "Module stopping, version: 'P2'. Process ID: P1. "},
        {EventModuleStopped, "Module stopped, version: 'P2'. Process ID: P1. "},
        {EventModuleStarted, "Module started, version: 'P2'. Process ID: P1. "},
        {EventBadServiceRequest, "Bad service request (P2) Service name: 'P1'. "},
        {EventComSecurityFailed, "Cannot initialize COM security. Details: P2 Process ID: P1. "},
        {EventModuleAborting, "Module aborting, version: 'P2'. Process ID: P1. "},
        {EventHandlerNotInstalled, "Handler not installed (P2). Service name: 'P1'. "},
        {EventModuleFailed, "Module failed. Process ID: P1. "},
        {EventServiceThreadTerminated, "Service thread 'P2' unexpectedly terminated. Details: P1 "},
        {EventUnexpectedExecutionError, "Unexpected execution error in 'P2'. Details: P1 "},
        {EventUnexpectedInitializationError, "Unexpected initialization error in 'P2'. Details: P1 "},
        {EventUnexpectedFinalizationError, "Unexpected finalization error in 'P2'. Details: P1 "},
        {EventCannotConnectToScm, "Cannot connect to SCM (P2). Service name: 'P1'. "},
        {EventConcurrencyMutexFailed, "Cannot create concurrency mutex (P2). Process ID: P1. "},
        {EventConcurrencyLevelHeld, "Module is already running on the specified concurrency level. Process ID: P1. "},
    };
    // P1 fills insert %1 and P2 fills %2, so each expected text shows where each insert lands; for
    // example, a module event puts P2 in the version and P1 in the process ID.
    const LPCSTR strings[] = {"P1", "P2"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CString text;
        EXPECT_TRUE(CTextEventLogUtils::FormatEventMessage(c.id, 2, strings, MessageModule(), text));
        EXPECT_STREQ(c.text, text);
    }
}

TEST(TextEventLogUtils, MessageTableKeepsCrLfLineEnds)
{
    char buffer[256] = {};
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>("7"), reinterpret_cast<DWORD_PTR>("1.00.0.1")};
    ASSERT_NE(0u, ::FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, MessageModule(),
                                   EventModuleStarted, 0, buffer, sizeof buffer,
                                   reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments))));
    EXPECT_STREQ("Module started, version: '1.00.0.1'.\r\nProcess ID: 7.\r\n", buffer);
}

TEST(TextEventLogUtils, MissingMessagesAndInsertsGiveSafeTexts)
{
    CString text("x");
    // An id with no message-table entry fails and empties the text.
    EXPECT_FALSE(CTextEventLogUtils::FormatEventMessage(0x40001234, 0, nullptr, MessageModule(), text));
    EXPECT_STREQ("", text);
    // One insert for a message naming two: the second reads as empty.
    const LPCSTR strings[] = {"42"};
    EXPECT_TRUE(CTextEventLogUtils::FormatEventMessage(EventModuleStarted, 1, strings, MessageModule(), text));
    EXPECT_STREQ("Module started, version: ''. Process ID: 42. ", text);
}

TEST(TextEventLogUtils, TextLongerThanTheBufferIsLeftEmpty)
{
    // An insert of EventTextSize characters fills the buffer by itself, so the expanded message
    // cannot fit; the call fails and leaves empty text, not truncated text.
    const CString longText(std::string(CTextEventLogUtils::EventTextSize, 'x').c_str());
    const LPCSTR strings[] = {"1", longText};
    CString text("x");
    EXPECT_FALSE(CTextEventLogUtils::FormatEventMessage(EventModuleStarted, 2, strings, MessageModule(), text));
    EXPECT_STREQ("", text);
}
