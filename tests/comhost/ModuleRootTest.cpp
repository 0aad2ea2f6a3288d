/*
 * Tests CModuleRoot writing to a real text file log. The fixture writes registry settings for the
 * source that choose the text file writer and its file name, and each test reads the file's lines
 * back field by field. The tests cover when the log opens and closes and how the current writer is
 * swapped, the text of module, service, thread-failure and security events, loading of message
 * modules, guarded runs behind a named mutex, one-time COM security, and the loading and saving of
 * parameters. CTestModuleRoot replaces the hooks that touch the process with fields the tests set
 * and read.
 */
#include "comhost/ModuleRoot.h"

#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/TextEventLogFileWriter.h"
#include "foundation/threads/BasicWorkerThread.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using EventLogTest::ScratchFile;
using EventLogTest::ScratchKey;

namespace
{
// The source name also names both settings keys and, in the guarded-run test, the mutex.
constexpr char SourceName[] = "MBusRootTest";
constexpr char EventLoggingParent[] = "SOFTWARE\\EventLogging";
constexpr char EventSourcesParent[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

class CTestModuleRoot : public CModuleRoot
{
public:
    bool IsAborting() override { return aborting; }
    void SetExitCode(DWORD win32, DWORD specific) override
    {
        exitCode = win32;
        specificExitCode = specific;
    }
    HINSTANCE GetModuleInstance() override { return ::GetModuleHandleA(nullptr); }
    HINSTANCE GetResourceInstance() override { return ::GetModuleHandleA(nullptr); }
    CString GetName() override { return CString(SourceName); }
    void Perform() override { ++performed; }

    HRESULT securityResult = S_OK;
    int securityCalls = 0;
    bool aborting = false;
    DWORD exitCode = 0;
    DWORD specificExitCode = 0;
    int performed = 0;

protected:
    // Counts the calls and returns the chosen result instead of initialising COM security for the
    // process.
    HRESULT CallCoInitializeSecurity(PSECURITY_DESCRIPTOR, DWORD, DWORD) override
    {
        ++securityCalls;
        return securityResult;
    }
};

// The module's event log as a text file, with the settings keys of the source.
class ModuleRootTest : public testing::Test
{
protected:
    // The key values are written in the body, after the file and both keys exist, and before any
    // test opens the log.
    ModuleRootTest()
        : file("MBusRootTest.log"), settings(HKEY_LOCAL_MACHINE, EventLoggingParent, SourceName),
          source(HKEY_LOCAL_MACHINE, EventSourcesParent, SourceName)
    {
        settings.Store().WriteDWORD("LogType", EventLogType::TextFile);
        settings.Store().WriteString("FileName", file.Path());
    }

    // The destructor body runs before the members are destroyed, so a log a test left open is
    // closed while its file and keys still exist.
    ~ModuleRootTest() override
    {
        if (root.IsEventLogOpen())
            root.CloseEventLog();
    }

    // Drops the first field of the line. A missing line gives an empty vector, so a later .at()
    // throws instead of reading past the end.
    std::vector<std::string> Fields(size_t line)
    {
        const auto lines = file.ReadLines();
        if (line >= lines.size())
            return {};
        return std::vector<std::string>(lines[line].begin() + 1, lines[line].end());
    }

    ScratchFile file;
    ScratchKey settings;
    ScratchKey source;
    CTestModuleRoot root;
};
}

// The first report comes before the log is open and the last comes after Finalize has made the
// static writer current again, so only the started event reaches the file. The fields read: type 4
// (EVENTLOG_INFORMATION_TYPE) and its name, category 1 and its text, the id, the formatted
// message, two empty fields, then the two strings (process id and version).
TEST_F(ModuleRootTest, EventsReachTheWriterOnlyWhileTheLogIsOpen)
{
    root.ReportModuleEvent(EventModuleStarting, EVENTLOG_INFORMATION_TYPE, "1.00.0.1");
    root.SetEventSourceName(SourceName);
    root.InitializeRoot();
    EXPECT_TRUE(root.IsEventLogOpen());
    EXPECT_FALSE(IsStaticEventLogWriter(GetCurrentEventLogWriter()));
    root.ReportModuleEvent(EventModuleStarted, EVENTLOG_INFORMATION_TYPE, "1.00.0.1");
    root.Finalize();
    EXPECT_FALSE(root.IsEventLogOpen());
    EXPECT_TRUE(IsStaticEventLogWriter(GetCurrentEventLogWriter()));
    root.ReportModuleEvent(EventModuleStopped, EVENTLOG_INFORMATION_TYPE, "1.00.0.1");

    const auto lines = file.ReadLines();
    ASSERT_EQ(1u, lines.size());
    const std::string processId = EventLogTest::ProcessIdText();
    EXPECT_EQ((std::vector<std::string>{"4", "Information", "1", "Module status ", "25",
                                        "Module started, version: '1.00.0.1'. Process ID: " + processId + ". ", "",
                                        "", processId, "1.00.0.1"}),
              Fields(0));
}

// With no source name, InitializeRoot opens no log, and Finalize still runs without one.
TEST_F(ModuleRootTest, WithoutSourceNameNothingIsOpened)
{
    root.InitializeRoot();
    EXPECT_FALSE(root.IsEventLogOpen());
    root.Finalize();
}

// Opening needs a non-empty name and no open log; closing needs an open log. Each rule is broken
// by a throw.
TEST_F(ModuleRootTest, LogOpensOnlyOnce)
{
    EXPECT_THROW(root.OpenEventLog(""), CInvalidArgException);
    EXPECT_THROW(root.OpenEventLog(nullptr), CInvalidArgException);
    root.OpenEventLog(SourceName);
    EXPECT_THROW(root.OpenEventLog(SourceName), CInvalidArgException);
    root.CloseEventLog();
    EXPECT_THROW(root.CloseEventLog(), CInvalidArgException);
}

// States SERVICE_STOPPED (1) through SERVICE_PAUSED (7) write seven lines, and the bad request
// writes the eighth. State 8 throws and writes nothing. The line for state s is at index s-1 and
// carries id 15+s-1, for example 15 for stopped and 21 for paused. Each line has type 0 and ends
// with the source name.
TEST_F(ModuleRootTest, ServiceEventsCarryTheServiceName)
{
    root.OpenEventLog(SourceName);
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state)
        root.ReportServiceState(state);
    EXPECT_THROW(root.ReportServiceState(8), CInvalidArgException);
    root.ReportServiceEvent(EventBadServiceRequest, EVENTLOG_WARNING_TYPE, "200");
    root.CloseEventLog();

    const auto lines = file.ReadLines();
    ASSERT_EQ(8u, lines.size());
    for (DWORD state = SERVICE_STOPPED; state <= SERVICE_PAUSED; ++state)
    {
        SCOPED_TRACE(state);
        const auto fields = Fields(state - 1);
        EXPECT_EQ("0", fields.at(0));
        EXPECT_EQ("Service status ", fields.at(3));
        EXPECT_EQ(std::to_string(0x0F + state - 1), fields.at(4));
        EXPECT_EQ(SourceName, fields.back());
    }
    // The bad request is a warning (type 2) in category 2 with id 12, and its last strings are the
    // source name and the request text.
    EXPECT_EQ((std::vector<std::string>{"2", "Warning", "2", "Service status ", "12",
                                        std::string("Bad service request (200) Service name: '") + SourceName + "'. ",
                                        "", "", SourceName, "200"}),
              Fields(7));
}

// Opening the log installs a different CThreadErrorSink and closing it puts the earlier one back.
// A Report from another thread becomes an error event whose last two strings are the details and
// the thread name.
TEST_F(ModuleRootTest, DyingWorkerThreadIsReportedWhileTheLogIsOpen)
{
    CThreadErrorSink* before = &CThreadErrorSink::GetInstance();
    root.OpenEventLog(SourceName);
    EXPECT_NE(before, &CThreadErrorSink::GetInstance());
    std::thread worker([] { CThreadErrorSink::GetInstance().Report("Poller", "Access violation."); });
    worker.join();
    root.CloseEventLog();
    EXPECT_EQ(before, &CThreadErrorSink::GetInstance());

    EXPECT_EQ((std::vector<std::string>{"1", "Error", "1", "Module status ", "5",
                                        "Service thread 'Poller' unexpectedly terminated. Details: Access violation. ",
                                        "", "", "Access violation.", "Poller"}),
              Fields(0));
}

// ReportSurvived gives id 6 instead of Report's 5, with the same fields otherwise.
TEST_F(ModuleRootTest, FailureTheThreadSurvivedIsReportedAsExecutionError)
{
    root.OpenEventLog(SourceName);
    std::thread worker([] { CThreadErrorSink::GetInstance().ReportSurvived("Channel M1 IO", "Leaf table corrupt."); });
    worker.join();
    root.CloseEventLog();

    EXPECT_EQ((std::vector<std::string>{"1", "Error", "1", "Module status ", "6",
                                        "Unexpected execution error in 'Channel M1 IO'. Details: Leaf table corrupt. ",
                                        "", "", "Leaf table corrupt.", "Channel M1 IO"}),
              Fields(0));
}

// A worker whose DoWork throws std::runtime_error is reported with the same termination event, id
// 5. Only the start of the message is checked after "Details: ". The worker is stopped and
// destroyed inside the braces, before the log closes.
TEST_F(ModuleRootTest, WorkerWhoseWorkFailsEndsWithTheTerminationEvent)
{
    class CFailingWorker : public CBasicWorkerThread
    {
    protected:
        void DoWork() override { throw std::runtime_error("Meter table corrupt."); }
    };
    root.OpenEventLog(SourceName);
    {
        CFailingWorker worker;
        worker.SetWorkerName("Reader");
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(worker.WaitForThread(10000));
        worker.Stop();
    }
    root.CloseEventLog();
    const auto fields = Fields(0);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ("Error", fields.at(1));
    EXPECT_EQ("5", fields.at(4));
    EXPECT_EQ(0u, fields.at(5).find("Service thread 'Reader' unexpectedly terminated. Details: ")) << fields.at(5);
    EXPECT_EQ("Reader", fields.back());
}

TEST_F(ModuleRootTest, MessageModulesNamedForTheSourceAreLoadedAsData)
{
    // A copy of this program stands for a message file that is not loaded yet; as a data
    // file it gives its texts without any of its code running.
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    ScratchFile messages("MBusRootTestMessages.dll");
    ASSERT_TRUE(::CopyFileA(program, messages.Path(), FALSE));
    source.Store().WriteString("EventMessageFile", messages.Path());
    source.Store().WriteString("CategoryMessageFile", "C:\\no\\such\\messages.dll");
    // The event message file is the copied program; the category message file path does not exist.
    root.OpenEventLog(SourceName);
    const HMODULE eventModule = GetCurrentEventLogWriter()->GetEventModule();
    EXPECT_NE(nullptr, eventModule);
    EXPECT_NE(::GetModuleHandleA(nullptr), eventModule);
    // A category module that cannot be loaded is left null and does not stop the log from opening.
    EXPECT_EQ(nullptr, GetCurrentEventLogWriter()->GetCategoryModule());
    root.ReportModuleEvent(EventModuleFailed, EVENTLOG_ERROR_TYPE);
    root.CloseEventLog();

    const auto fields = Fields(0);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ("", fields.at(3)); // the category module could not be loaded
    EXPECT_EQ("Module failed. Process ID: " + EventLogTest::ProcessIdText() + ". ", fields.at(5));
}

// With no message file values, the event module, the category module and the text writer's default
// module are all the resource instance, which is the test program here.
TEST_F(ModuleRootTest, WithoutMessageFileValuesTheResourceInstanceGivesTheTexts)
{
    root.OpenEventLog(SourceName);
    EXPECT_EQ(::GetModuleHandleA(nullptr), GetCurrentEventLogWriter()->GetEventModule());
    EXPECT_EQ(::GetModuleHandleA(nullptr), GetCurrentEventLogWriter()->GetCategoryModule());
    EXPECT_EQ(::GetModuleHandleA(nullptr), CTextEventLogFileWriter::GetDefaultModule());
    root.CloseEventLog();
}

// With aborting set, Finalize writes a warning with id 14 as the first line.
TEST_F(ModuleRootTest, AbortingFinalizeWritesTheAbortEvent)
{
    root.aborting = true;
    root.SetEventSourceName(SourceName);
    root.InitializeRoot();
    root.Finalize();
    const auto fields = Fields(0);
    EXPECT_EQ("Warning", fields.at(1));
    EXPECT_EQ("14", fields.at(4));
}

// A failed call leaves security not done, so the next call tries again. After the first success no
// more calls are made, which makes two calls in all.
TEST_F(ModuleRootTest, SecurityIsInitialisedOnceAndFailuresAreReturned)
{
    root.securityResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, root.InitializeSecurityOnce());
    EXPECT_FALSE(root.IsSecurityDone());
    root.securityResult = S_OK;
    EXPECT_EQ(S_OK, root.InitializeSecurityOnce());
    EXPECT_TRUE(root.IsSecurityDone());
    EXPECT_EQ(S_OK, root.InitializeSecurityOnce());
    EXPECT_EQ(2, root.securityCalls);
}

// The security failure is a warning with id 13. The process id is at index 8, and the last field
// holds the HRESULT in hex, which is 80070005 for E_ACCESSDENIED.
TEST_F(ModuleRootTest, SecurityFailureEventDescribesTheResult)
{
    root.OpenEventLog(SourceName);
    root.securityResult = E_ACCESSDENIED;
    const HRESULT hr = root.InitializeSecurityOnce();
    ASSERT_TRUE(FAILED(hr));
    root.ReportSecurityFailure(hr);
    root.CloseEventLog();
    const auto fields = Fields(0);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ("Warning", fields.at(1));
    EXPECT_EQ("13", fields.at(4));
    EXPECT_EQ(0u, fields.at(5).find("Cannot initialize COM security. Details: "));
    EXPECT_EQ(EventLogTest::ProcessIdText(), fields.at(8));
    EXPECT_NE(std::string::npos, fields.at(9).find("80070005")) << fields.at(9);
}

// The first RunGuarded, at the default level, runs Perform. Then the holder thread creates and
// owns a mutex named after the source. At the namespace level the guard finds that mutex held and
// refuses, so Perform does not run again. The exit code becomes ERROR_SERVICE_SPECIFIC_ERROR with
// specific code 1, and an error event with id 11 is written.
TEST_F(ModuleRootTest, GuardedRunReportsARefusal)
{
    root.OpenEventLog(SourceName);
    root.RunGuarded();
    EXPECT_EQ(1, root.performed);

    // Another thread holds the level's mutex.
    const std::string mutexName = std::string(SourceName);
    // Both events are manual-reset: ready makes sure the mutex exists before RunGuarded, and
    // release lets the holder give it up afterwards.
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE mutex = ::CreateMutexA(nullptr, TRUE, mutexName.c_str());
        ::SetEvent(ready);
        ::WaitForSingleObject(release, INFINITE);
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    });
    ::WaitForSingleObject(ready, INFINITE);
    root.SetConcurrencyLevel(CConcurrencyGuard::DefaultNamespaceGuard);
    root.RunGuarded();
    ::SetEvent(release);
    holder.join();
    ::CloseHandle(ready);
    ::CloseHandle(release);
    root.CloseEventLog();

    EXPECT_EQ(1, root.performed);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR), root.exitCode);
    EXPECT_EQ(1u, root.specificExitCode);
    const auto fields = Fields(0);
    EXPECT_EQ("Error", fields.at(1));
    EXPECT_EQ("11", fields.at(4));
}

// GetVersionText stays empty after LoadVersionText runs here.
TEST_F(ModuleRootTest, VersionTextStaysEmptyWithoutVersionResource)
{
    root.LoadVersionText();
    EXPECT_STREQ("", root.GetVersionText());
}

// TrapHResult is process-wide. Load without the value leaves it unchanged, and Load with the value
// sets it. Reset does not restore it, and Save does not write it although it writes
// UseCustomSecurity. The earlier value is put back at the end.
TEST(ModuleRootParameters, TrapHResultIsLoadedButNeverSaved)
{
    ScratchKey key(HKEY_CURRENT_USER, "Software\\MBusTests", "RootParameters");
    const HRESULT before = GetTrapHResult();
    CTestModuleRoot root;
    root.Load(&key.Store());
    EXPECT_EQ(before, GetTrapHResult());
    key.Store().WriteDWORD("TrapHResult", 0x80004005);
    root.Load(&key.Store());
    EXPECT_EQ(static_cast<HRESULT>(0x80004005), GetTrapHResult());
    root.Reset();
    EXPECT_EQ(static_cast<HRESULT>(0x80004005), GetTrapHResult());
    ScratchKey saved(HKEY_CURRENT_USER, "Software\\MBusTests", "RootParametersSaved");
    root.Save(&saved.Store());
    EXPECT_FALSE(saved.Store().ValueExists("TrapHResult"));
    EXPECT_TRUE(saved.Store().ValueExists("UseCustomSecurity"));
    SetTrapHResult(before);
}
