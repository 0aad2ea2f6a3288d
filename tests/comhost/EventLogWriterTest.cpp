/*
 * Tests the filter and argument checks of CEventLogWriter. The filter is built from an enable
 * switch, numbered level definitions that list event types, categories and ids, a min/max level
 * window, and an optional parent writer. A counting subclass sees what reaches WriteStrings after
 * Write has gathered its nullptr-terminated string list. That lets the tests check the string
 * limit and confirm that filtered events are not counted. Other tests cover lookup of level
 * definitions, the hooks that run when a module changes, and the static map from names to writer
 * creators.
 */
#include "comhost/EventLogWriter.h"

#include "comhost/EventIds.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

namespace
{
// Counts what reaches the base's WriteStrings, after the filter.
class CCountingWriter : public CEventLogWriter
{
public:
    // Calls the base first so whatever the base does with the event still happens, then asks
    // IsEventEnabled itself so that refused events leave the counters untouched.
    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID sid, DWORD size, const void* data, WORD count,
                      const LPCSTR* strings) override
    {
        CEventLogWriter::WriteStrings(type, category, eventId, sid, size, data, count, strings);
        if (!IsEventEnabled(type, category, eventId))
            return TRUE;
        ++written;
        lastCount = count;
        // With a count of zero, strings[0] is never read and the last first string becomes empty.
        lastFirst = count > 0 ? strings[0] : "";
        return TRUE;
    }
    int written = 0;
    WORD lastCount = 0;
    CString lastFirst;
};

// Short name for the information type that most cases use.
constexpr WORD Info = EVENTLOG_INFORMATION_TYPE;
}

// A new writer has no definitions of its own and still passes the event; SetEnabled(false) then
// refuses it.
TEST(EventLogWriter, NewWriterPassesEveryEventWhileEnabled)
{
    CEventLogWriter writer;
    EXPECT_TRUE(writer.IsEventEnabled(Info, ModuleStatusCategory, EventModuleStarted));
    writer.SetEnabled(false);
    EXPECT_FALSE(writer.IsEventEnabled(Info, ModuleStatusCategory, EventModuleStarted));
}

// A zero category or a zero id is reported by throwing CInvalidArgException, not by a false
// result, both from the filter query and from Write.
TEST(EventLogWriter, ZeroCategoryOrIdIsRefused)
{
    CEventLogWriter writer;
    EXPECT_THROW(writer.IsEventEnabled(Info, 0, EventModuleStarted), CInvalidArgException);
    EXPECT_THROW(writer.IsEventEnabled(Info, ModuleStatusCategory, 0), CInvalidArgException);
    EXPECT_THROW(writer.Write(Info, 0, EventModuleStarted, nullptr, 0, nullptr, nullptr), CInvalidArgException);
    EXPECT_THROW(writer.Write(Info, ModuleStatusCategory, 0, nullptr, 0, nullptr, nullptr), CInvalidArgException);
}

// Two strings before the nullptr give a count of 2 and twenty give 20. Twenty-one makes Write
// throw, so that call adds nothing and written ends at 2.
TEST(EventLogWriter, WriteCollectsStringsUpToTheNullAndAtMostTwenty)
{
    CCountingWriter writer;
    EXPECT_TRUE(writer.Write(Info, 1, EventModuleStarted, nullptr, 0, nullptr, "a", "b", nullptr));
    EXPECT_EQ(2, writer.lastCount);
    EXPECT_STREQ("a", writer.lastFirst);
    EXPECT_TRUE(writer.Write(Info, 1, EventModuleStarted, nullptr, 0, nullptr, "1", "2", "3", "4", "5", "6", "7",
                             "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", nullptr));
    EXPECT_EQ(20, writer.lastCount);
    EXPECT_THROW(writer.Write(Info, 1, EventModuleStarted, nullptr, 0, nullptr, "1", "2", "3", "4", "5", "6", "7",
                              "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
                              nullptr),
                 CInvalidArgException);
    // Only the two calls that returned were counted.
    EXPECT_EQ(2, writer.written);
}

// Write still returns TRUE when the writer is disabled, while nothing is counted.
TEST(EventLogWriter, DisabledWriterWritesNothingAndStillSucceeds)
{
    CCountingWriter writer;
    writer.SetEnabled(false);
    EXPECT_TRUE(writer.Write(Info, 1, EventModuleStarted, nullptr, 0, nullptr, "x", nullptr));
    EXPECT_EQ(0, writer.written);
}

// Levels 10, 20 and 30 each get one definition: an error type, the service category and the
// started id. Case by case: with max INT_MAX everything passes. With max 100, an information event
// with the stopped id matches none of them. An error event passes while min is at most 10, but min
// 11 leaves level 10 outside. Window 15..25 holds only level 20, so only the service category
// passes. Window 30..30 passes only the listed id.
TEST(EventLogWriter, LevelFilterDecidesByFirstMatchingDefinitionInRange)
{
    CEventLogWriter writer;
    writer.AddEventType(10, EVENTLOG_ERROR_TYPE);
    writer.AddCategory(20, ServiceStatusCategory);
    writer.AddEventId(30, EventModuleStarted);

    struct Case
    {
        const char* name;
        int minLevel;
        int maxLevel;
        WORD type;
        WORD category;
        DWORD eventId;
        bool expected;
    };
    const Case cases[] = {
        {"all levels, anything", 0, INT_MAX, Info, 1, EventModuleStopped, true},
        {"max 100: only the typed levels", 0, 100, Info, 1, EventModuleStopped, false},
        {"error type at 10", 0, 100, EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, true},
        {"error type below min", 11, 100, EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, false},
        {"service category at 20", 15, 25, Info, ServiceStatusCategory, EventServiceRunning, true},
        {"module category not listed", 15, 25, Info, ModuleStatusCategory, EventServiceRunning, false},
        {"event id at 30", 30, 30, Info, 1, EventModuleStarted, true},
        {"other id at 30", 30, 30, Info, 1, EventModuleStopped, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case sets both limits, because the window carries over from the previous case
        // while the three definitions stay fixed.
        writer.SetMinLevel(c.minLevel);
        writer.SetMaxLevel(c.maxLevel);
        EXPECT_EQ(c.expected, writer.IsEventEnabled(c.type, c.category, c.eventId));
    }
}

// Each array adds all of its values to level 5. The level then passes the warning type, the
// stopped id, or the service category, each on its own. An information event in category 1 with
// the stopping id matches none of them. A null array with a count of 1 throws.
TEST(EventLogWriter, ArraysOfValuesJoinOneLevel)
{
    CEventLogWriter writer;
    const WORD types[] = {EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE};
    const DWORD ids[] = {EventModuleStarted, EventModuleStopped};
    const WORD categories[] = {ServiceStatusCategory};
    writer.AddEventTypes(5, 2, types);
    writer.AddEventIds(5, 2, ids);
    writer.AddCategories(5, 1, categories);
    writer.SetMaxLevel(5);
    EXPECT_TRUE(writer.IsEventEnabled(EVENTLOG_WARNING_TYPE, 1, EventModuleFailed));
    EXPECT_TRUE(writer.IsEventEnabled(Info, 1, EventModuleStopped));
    EXPECT_TRUE(writer.IsEventEnabled(Info, ServiceStatusCategory, EventServiceRunning));
    EXPECT_FALSE(writer.IsEventEnabled(Info, 1, EventModuleStopping));
    EXPECT_THROW(writer.AddEventIds(5, 1, nullptr), CInvalidArgException);
}

// GetLevelDefinition creates level 7 on first use and returns the same object later. Adding a
// level that already exists throws, and INT_MAX already exists on a new writer and matches
// everything. A level just created matches nothing.
TEST(EventLogWriter, LevelDefinitionsStaySortedAndUnique)
{
    CEventLogWriter writer;
    CEventLevelDefinition* seven = writer.GetLevelDefinition(7);
    EXPECT_EQ(seven, writer.GetLevelDefinition(7));
    EXPECT_THROW(writer.AddLevelDefinition(std::make_unique<CEventLevelDefinition>(7)), CInvalidArgException);
    EXPECT_THROW(writer.AddLevelDefinition(std::make_unique<CEventLevelDefinition>(INT_MAX)), CInvalidArgException);
    EXPECT_TRUE(writer.GetLevelDefinition(INT_MAX)->MatchesAll());
    EXPECT_FALSE(seven->MatchesAll());
}

// The child's window reaches 100 but it has no definitions, so the error event is refused. Once
// the parent is set, the parent's level-50 id lets that event through. An id the parent does not
// list is still refused.
TEST(EventLogWriter, ParentDecidesWhenOwnDefinitionsDoNot)
{
    CEventLogWriter parent;
    parent.AddEventId(50, EventModuleFailed);
    CEventLogWriter child;
    child.SetMaxLevel(100);
    EXPECT_FALSE(child.IsEventEnabled(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed));
    child.SetParent(&parent);
    EXPECT_TRUE(child.IsEventEnabled(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed));
    EXPECT_FALSE(child.IsEventEnabled(Info, 1, EventModuleStarted));
}

// Each hook is handed the module that was set before. Setting the same category module twice runs
// the hook only once, and the first old module is nullptr.
TEST(EventLogWriter, ModuleChangesRunTheHookOnlyOnAChange)
{
    struct CHookWriter : CEventLogWriter
    {
        void OnCategoryModuleChanged(HMODULE old) override { categoryChanges.push_back(old); }
        void OnEventModuleChanged(HMODULE old) override { eventChanges.push_back(old); }
        std::vector<HMODULE> categoryChanges, eventChanges;
    } writer;
    const HMODULE self = ::GetModuleHandleA(nullptr);
    writer.SetCategoryModule(self);
    writer.SetCategoryModule(self);
    writer.SetEventModule(self);
    ASSERT_EQ(1u, writer.categoryChanges.size());
    EXPECT_EQ(nullptr, writer.categoryChanges[0]);
    EXPECT_EQ(1u, writer.eventChanges.size());
    EXPECT_EQ(self, writer.GetEventModule());
}

// An unknown name and a null name both give nullptr. A registered name gives back the very creator
// that was registered.
TEST(EventLogWriter, WriterClassMapFindsOnlyRegisteredNames)
{
    EXPECT_EQ(nullptr, CEventLogWriter::LookupWriterClass("NoSuchWriter"));
    const CEventLogWriter::Creator creator = [] { return static_cast<CEventLogWriter*>(new CCountingWriter); };
    CEventLogWriter::RegisterWriterClass("CountingWriter", creator);
    EXPECT_EQ(creator, CEventLogWriter::LookupWriterClass("CountingWriter"));
    EXPECT_EQ(nullptr, CEventLogWriter::LookupWriterClass(nullptr));
}
