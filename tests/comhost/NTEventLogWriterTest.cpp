/*
 * Tests the Windows event log writer. CRecordingNTWriter overrides the three protected call hooks,
 * so tests record the register, report and deregister calls and choose their results and
 * last-error values without touching the system log. The tests follow the order SetSourceName,
 * Open, Write, Close and check what reaches each hook. The last test runs the plain base class
 * against the real event log.
 */
#include "comhost/NTEventLogWriter.h"

#include "comhost/EventIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records the event-log calls instead of making them (Wine's event log keeps nothing).
class CRecordingNTWriter : public CNTEventLogWriter
{
public:
    // One captured report call. The strings are copied into std::string so they outlive the
    // caller's pointers; of the raw data only its size is kept.
    struct Report
    {
        HANDLE source;
        WORD type;
        WORD category;
        DWORD eventId;
        std::vector<std::string> strings;
        DWORD dataSize;
    };

    // The base would deregister the fake source for real once this part is gone.
    ~CRecordingNTWriter() override
    {
        if (IsOpen())
            Close();
    }

    // Defaults to the same value as TestSource, so tests can compare recorded reports against
    // TestSource.
    HANDLE registerResult = reinterpret_cast<HANDLE>(0x1234);
    // Set as the thread's last error after the register hook, so a failing Open can pass it on
    // through GetLastError.
    DWORD registerError = 0;
    BOOL reportResult = TRUE;
    std::vector<std::string> registered; // "server|source"
    std::vector<Report> reports;
    std::vector<HANDLE> deregistered;

protected:
    HANDLE CallRegisterEventSource(LPCSTR serverName, LPCSTR sourceName) override
    {
        // A null server name is recorded as "(local)", so an Open(nullptr) shows up as
        // "(local)|MBus".
        registered.push_back(std::string(serverName != nullptr ? serverName : "(local)") + "|" + sourceName);
        ::SetLastError(registerError);
        return registerResult;
    }
    BOOL CallReportEvent(HANDLE source, WORD type, WORD category, DWORD eventId, PSID, WORD count, DWORD dataSize,
                         const LPCSTR* strings, const void*) override
    {
        reports.push_back({source, type, category, eventId, std::vector<std::string>(strings, strings + count),
                           dataSize});
        // A null source handle fails just as reportResult FALSE does, and both set
        // ERROR_INVALID_HANDLE, which the unreachable-source test expects to read back.
        const BOOL reported = source != nullptr && reportResult;
        ::SetLastError(reported ? 0 : ERROR_INVALID_HANDLE);
        return reported;
    }
    BOOL CallDeregisterEventSource(HANDLE source) override
    {
        deregistered.push_back(source);
        ::SetLastError(0);
        return TRUE;
    }
};

const HANDLE TestSource = reinterpret_cast<HANDLE>(0x1234);
}

TEST(NTEventLogWriter, ReportsEachEventThroughTheRegisteredSource)
{
    CRecordingNTWriter writer;
    writer.SetSourceName("MBus");
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_TRUE(writer.Open(nullptr));
    EXPECT_TRUE(writer.IsOpen());
    // Open registers exactly once, with the local machine and the name set before Open.
    EXPECT_EQ(std::vector<std::string>{"(local)|MBus"}, writer.registered);

    EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, ModuleStatusCategory, EventModuleStarting, nullptr, 0,
                             nullptr, "12", "1.00.0.1", nullptr));
    EXPECT_TRUE(writer.Write(EVENTLOG_SUCCESS, ServiceStatusCategory, EventServiceRunning, nullptr, 0, nullptr,
                             "MBus", nullptr));
    ASSERT_EQ(2u, writer.reports.size());
    EXPECT_EQ(TestSource, writer.reports[0].source);
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, writer.reports[0].type);
    EXPECT_EQ(ModuleStatusCategory, writer.reports[0].category);
    EXPECT_EQ(EventModuleStarting, writer.reports[0].eventId);
    // The nullptr end marker is not passed on: only the two real strings arrive.
    EXPECT_EQ((std::vector<std::string>{"12", "1.00.0.1"}), writer.reports[0].strings);
    EXPECT_EQ((std::vector<std::string>{"MBus"}), writer.reports[1].strings);

    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(writer.IsOpen());
    // Close deregisters the handle that registration returned, once.
    EXPECT_EQ(std::vector<HANDLE>{TestSource}, writer.deregistered);
}

TEST(NTEventLogWriter, UnknownTypesArePassedOn)
{
    CRecordingNTWriter writer;
    writer.Open("server");
    // With no source name set, an empty name is registered.
    EXPECT_EQ("server|", writer.registered.at(0));
    // Type 3 is not one of the standard event types, yet the writer still reports it and succeeds.
    EXPECT_TRUE(writer.Write(3, 1, EventModuleFailed, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(1u, writer.reports.size());
    EXPECT_EQ(3, writer.reports[0].type);
}

// Events stopped by the Enabled flag or by MaxLevel 100 count as successful writes, but neither
// reaches the report hook.
TEST(NTEventLogWriter, FilteredEventsMakeNoCall)
{
    CRecordingNTWriter writer;
    writer.Open(nullptr);
    writer.SetEnabled(false);
    EXPECT_TRUE(writer.Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", nullptr));
    writer.SetEnabled(true);
    writer.SetMaxLevel(100);
    EXPECT_TRUE(writer.Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", nullptr));
    EXPECT_TRUE(writer.reports.empty());
}

TEST(NTEventLogWriter, UnreachableSourceFailsEveryWriteAndTellsWhy)
{
    CRecordingNTWriter writer;
    writer.registerResult = nullptr;
    writer.registerError = ERROR_ACCESS_DENIED;
    // A null handle from registration makes Open fail and leaves the hook's error,
    // ERROR_ACCESS_DENIED, in the writer's GetLastError.
    EXPECT_FALSE(writer.Open(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), writer.GetLastError());
    // A Write after the failed Open fails, and the error changes to the one from the report call
    // with the null handle.
    EXPECT_FALSE(writer.Write(EVENTLOG_ERROR_TYPE, 1, EventModuleFailed, nullptr, 0, nullptr, "1", nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), writer.GetLastError());
}

// Uses the real system calls; it checks only that they succeed, not what the log keeps.
TEST(NTEventLogWriter, RealEventLogAcceptsTheCalls)
{
    CNTEventLogWriter writer;
    writer.SetSourceName("MBusTest");
    ASSERT_TRUE(writer.Open(nullptr));
    EXPECT_TRUE(writer.Write(EVENTLOG_INFORMATION_TYPE, 1, EventModuleStarted, nullptr, 0, nullptr, "1", "2", nullptr));
    EXPECT_TRUE(writer.Close());
}
