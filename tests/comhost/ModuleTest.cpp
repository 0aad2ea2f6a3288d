/*
 * Tests CModule's run through Perform, its service control handling, lock count and idle shutdown,
 * and the registration and service paths of WinMain. Three seams make this possible:
 * CRecordingWriter becomes the process's current event log writer and keeps every event,
 * CTestModule overrides the start and stop hooks, name, command line and COM security, and
 * CFakeServiceManager replaces the service manager calls instance. The run ends when WM_QUIT
 * reaches this thread. The fixture therefore drains the thread's message queue before and after
 * each test and sets both timing parameters to 0 so runs do not wait.
 */
#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/Module.h"
#include "comhost/ServiceManagerCalls.h"
#include "platform/InvalidArgException.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// One event as recorded: type, category, id and its insertion strings.
struct RecordedEvent
{
    WORD type;
    WORD category;
    DWORD id;
    std::vector<std::string> strings;
};

// Keeps every event it is given; installed as the process's current writer.
class CRecordingWriter : public CEventLogWriter
{
public:
    // Installs itself and keeps the writer it replaced, and the destructor puts that writer back.
    // Recording writers must therefore be destroyed in the reverse order of their creation.
    CRecordingWriter() { m_previous = SetCurrentEventLogWriter(this); }
    ~CRecordingWriter() override { SetCurrentEventLogWriter(m_previous); }

    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID, DWORD, const void*, WORD stringCount,
                      const LPCSTR* strings) override
    {
        // Runs the writer's own argument check first, so a zero category or zero id still fails
        // here.
        CheckEventArguments(category, eventId);
        RecordedEvent event{type, category, eventId, {}};
        for (WORD i = 0; i < stringCount; ++i)
            event.strings.emplace_back(strings[i] != nullptr ? strings[i] : "");
        // Events and Clear take the same lock, so recording from another thread and reading here
        // cannot race.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        return TRUE;
    }

    std::vector<RecordedEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so callers iterate without holding the lock.
        return m_events;
    }
    std::vector<DWORD> Ids()
    {
        std::vector<DWORD> ids;
        for (const RecordedEvent& event : Events())
            ids.push_back(event.id);
        return ids;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    CEventLogWriter* m_previous = nullptr;
    std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

class CTestModule : public CModule
{
public:
    // Marks the module initialised so Lock and Unlock work without a WinMain; one test clears it
    // to see them refuse.
    CTestModule() { m_initialized = true; }

    void MakeService() { m_bService = TRUE; }
    using CModule::m_initialized;
    using CModule::m_registerTypeLib;
    using CModule::m_serviceRemovalTimeout;

    // Counts each start. It can throw CInvalidArgException, which the run reports with
    // E_INVALIDARG as the specific exit code. It can also post WM_QUIT to this thread, so
    // Perform's message loop ends right after the start.
    void OnStart() override
    {
        ++starts;
        if (throwOnStart)
            ThrowInvalidArgException();
        if (quitOnStart)
            PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    }
    void OnStop() override { ++stops; }
    CString GetName() override { return "MBusTest"; }
    LPCSTR ReadCommandLine() override { return commandLine; }

    bool throwOnStart = false;
    bool quitOnStart = true;
    int starts = 0;
    int stops = 0;
    HRESULT securityResult = S_OK;
    LPCSTR commandLine = "MBus.exe";

protected:
    // COM security through a seam: Wine's CoInitializeSecurity always succeeds.
    HRESULT CallCoInitializeSecurity(PSECURITY_DESCRIPTOR, DWORD, DWORD) override { return securityResult; }
};

// A class object creator that clears the out pointer and fails with E_FAIL, used to make class
// registration fail.
HRESULT RefuseClassObject(ComCreatorFunction, REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_FAIL;
}

// The AppID the registration tests write; the test's registry script only creates it.
constexpr char RegisteredAppId[] = "{6D1F3C2A-41B7-4E08-9A3D-527E11C4809C}";
const std::string RegisteredAppIdKey = std::string("AppID\\") + RegisteredAppId;

class CRegisteringModule : public CTestModule
{
public:
    CRegisteringModule() { m_registerTypeLib = FALSE; }

    using CComModule::UpdateRegistryFromResource;
    // Stands in for the registry script. Registering creates the AppID key so the module's later
    // value writes have a key to land in, while unregistering changes nothing. HRESULT_FROM_WIN32
    // turns ERROR_SUCCESS into S_OK.
    HRESULT UpdateRegistryFromResource(UINT, BOOL bRegister, const RegistryReplacement*) noexcept override
    {
        CRegKey key;
        if (bRegister)
            return HRESULT_FROM_WIN32(key.Create(HKEY_CLASSES_ROOT, RegisteredAppIdKey.c_str(), KEY_WRITE));
        return S_OK;
    }
};

// A service manager that knows one service and refuses what it is told to; every
// handle it gives out must come back.
class CFakeServiceManager : public CServiceManagerCalls
{
public:
    // Installs itself as the service manager calls instance and puts the previous one back when
    // destroyed.
    CFakeServiceManager() : m_previous(SetInstance(this)) {}
    ~CFakeServiceManager() override { SetInstance(m_previous); }

    // Every handle comes from Give, which raises openHandles, and CloseHandle lowers it. A count
    // of 0 at the end means each handle given out was closed.
    SC_HANDLE OpenManager(DWORD) override { return Give(); }
    SC_HANDLE OpenService(SC_HANDLE, LPCSTR, DWORD) override
    {
        // A service that is not installed cannot be opened, and the error is
        // ERROR_SERVICE_DOES_NOT_EXIST.
        if (!installed) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
        return Give();
    }
    SC_HANDLE CreateService(SC_HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, LPCSTR, LPCSTR) override
    {
        ++creates;
        if (createError != ERROR_SUCCESS) {
            SetLastError(createError);
            return nullptr;
        }
        installed = true;
        return Give();
    }
    BOOL ControlService(SC_HANDLE, DWORD, SERVICE_STATUS*) override { return TRUE; }
    BOOL DeleteService(SC_HANDLE) override
    {
        if (deleteError != ERROR_SUCCESS) {
            SetLastError(deleteError);
            return FALSE;
        }
        // A successful delete removes the service unless staysMarkedForDeletion keeps it
        // installed, in which case later OpenService calls still find it.
        installed = staysMarkedForDeletion;
        return TRUE;
    }
    BOOL CloseHandle(SC_HANDLE) override
    {
        --openHandles;
        return TRUE;
    }
    // The dispatcher fails every time with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
    BOOL StartDispatcher(const SERVICE_TABLE_ENTRYA*) override
    {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }

    bool installed = false;
    bool staysMarkedForDeletion = false;
    DWORD createError = ERROR_SUCCESS;
    DWORD deleteError = ERROR_SUCCESS;
    int creates = 0;
    int openHandles = 0;

private:
    SC_HANDLE Give()
    {
        ++openHandles;
        // The first handle is 0x1001. Handles are never dereferenced, only counted.
        return reinterpret_cast<SC_HANDLE>(static_cast<UINT_PTR>(0x1000 + openHandles));
    }

    CServiceManagerCalls* m_previous;
};

// A failed ASSERT leaves only this helper, not the calling test. The size includes the terminating
// null.
void WriteAppIdValue(LPCSTR name, LPCSTR text)
{
    CRegKey key;
    ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, RegisteredAppIdKey.c_str(), KEY_WRITE), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(std::strlen(text) + 1)),
              ERROR_SUCCESS);
}

// A missing key also counts as a missing value.
bool HasAppIdValue(LPCSTR name)
{
    CRegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, RegisteredAppIdKey.c_str(), KEY_READ) != ERROR_SUCCESS)
        return false;
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

const CLSID TestClassId = {0x6d1f3c2a, 0x41b7, 0x4e08, {0x9a, 0x3d, 0x52, 0x7e, 0x11, 0xc4, 0x80, 0x9b}};

// True when a WM_QUIT reaches this thread's queue within the time-out.
bool WaitForQuit(DWORD timeout)
{
    // With a timeout of 0, the deadline equals the current tick, so the queue is checked once and
    // the function returns false when no WM_QUIT is there.
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == WM_QUIT)
                return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // QS_ALLPOSTMESSAGE wakes the wait for posted messages such as WM_QUIT; the wait is
        // bounded by the time left.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLPOSTMESSAGE);
    }
}

// Removes messages left over, so a stray WM_QUIT cannot end the next loop.
void DrainQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The module events a plain run writes, in order.
const std::vector<DWORD> normalRun = {EventModuleStarting, EventModuleStarted, EventModuleStopping, EventModuleStopped};

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrainQueue();
        // The parameters are static, so TearDown puts the defaults back for later tests.
        CModuleParameters::SetIdleTimeToShutdown(0);
        CModuleParameters::SetSleepPauseToFinish(0);
    }
    void TearDown() override
    {
        DrainQueue();
        CModuleParameters::SetIdleTimeToShutdown(CModuleParameters::DefaultIdleTimeToShutdown);
        CModuleParameters::SetSleepPauseToFinish(CModuleParameters::DefaultSleepPauseToFinish);
    }

    // The writer is built before the module and destroyed after it, so it is current for the
    // module's whole life.
    CRecordingWriter writer;
    CTestModule module;
};
} // namespace

// quitOnStart posts WM_QUIT during OnStart, so the loop ends at once. Each of the four module
// events is information in the module category, with the process id and the version text as its
// two strings.
TEST_F(ModuleTest, NormalRunWritesTheFourModuleEventsInOrder)
{
    module.LoadVersionText();
    module.Perform();
    EXPECT_EQ(writer.Ids(), normalRun);
    const std::string processId = std::to_string(GetCurrentProcessId());
    for (const RecordedEvent& event : writer.Events()) {
        EXPECT_EQ(event.type, EVENTLOG_INFORMATION_TYPE);
        EXPECT_EQ(event.category, ModuleStatusCategory);
        ASSERT_EQ(event.strings.size(), 2u);
        EXPECT_EQ(event.strings[0], processId);
        EXPECT_EQ(event.strings[1], std::string(module.GetVersionText()));
    }
    EXPECT_EQ(module.GetModuleState(), CModule::StateStopped);
    EXPECT_EQ(module.GetServiceStatus().dwWin32ExitCode, 0u);
    EXPECT_EQ(module.starts, 1);
    EXPECT_EQ(module.stops, 1);
    EXPECT_EQ(module.GetLockCount(), 0);
}

TEST_F(ModuleTest, FailedClassRegistrationFailsTheStart)
{
    // One entry whose creator refuses, followed by the all-null entry that ends the map.
    ObjectMapEntry map[] = {{&TestClassId, nullptr, RefuseClassObject, nullptr, {}, 0, nullptr, nullptr, nullptr},
                            {nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr, nullptr}};
    module.m_pObjMap = map;
    module.Perform();
    // Cleared so the module keeps no pointer to the local array.
    module.m_pObjMap = nullptr;
    // There is no started or stopping event. The failure makes ERROR_SERVICE_SPECIFIC_ERROR the
    // exit code and E_FAIL the specific code.
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventModuleFailed, EventModuleStopped}));
    EXPECT_EQ(module.GetServiceStatus().dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(module.GetServiceStatus().dwServiceSpecificExitCode, static_cast<DWORD>(E_FAIL));
    EXPECT_EQ(module.stops, 1) << "the post-loop step undoes the start";
}

// An exception in OnStart is reported with its details and the module name, followed by the failed
// and stopped events. OnStop still runs once and the lock count returns to 0.
TEST_F(ModuleTest, ExceptionInThePreLoopStepIsReportedAndEndsTheRun)
{
    module.throwOnStart = true;
    module.Perform();
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventUnexpectedInitializationError,
                                                EventModuleFailed, EventModuleStopped}));
    const RecordedEvent failure = writer.Events().at(1);
    ASSERT_EQ(failure.strings.size(), 2u);
    EXPECT_FALSE(failure.strings[0].empty()) << "details";
    EXPECT_EQ(failure.strings[1], "MBusTest");
    EXPECT_EQ(module.GetServiceStatus().dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(module.GetServiceStatus().dwServiceSpecificExitCode, static_cast<DWORD>(E_INVALIDARG));
    EXPECT_EQ(module.stops, 1);
    EXPECT_EQ(module.GetLockCount(), 0);
}

// A failed COM security call writes a warning between starting and started, with the HRESULT in
// hex in its second string. The run goes on with exit code 0.
TEST_F(ModuleTest, FailedComSecurityIsReportedAndTheStartGoesOn)
{
    module.securityResult = E_ACCESSDENIED;
    module.Perform();
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventComSecurityFailed, EventModuleStarted,
                                                EventModuleStopping, EventModuleStopped}));
    const RecordedEvent warning = writer.Events().at(1);
    EXPECT_EQ(warning.type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(warning.category, ModuleStatusCategory);
    ASSERT_EQ(warning.strings.size(), 2u);
    EXPECT_NE(warning.strings[1].find("80070005"), std::string::npos) << warning.strings[1];
    EXPECT_EQ(module.GetServiceStatus().dwWin32ExitCode, 0u);
}

// In service mode, the running event follows started and the stopped event follows the module's
// stopped event. A later ChangeServiceState(SERVICE_STOPPED) writes no second stopped event, so
// there are still six.
TEST_F(ModuleTest, ServiceRunReportsRunningAndStoppedOnce)
{
    module.MakeService();
    module.Perform();
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventModuleStarted, EventServiceRunning,
                                                EventModuleStopping, EventModuleStopped, EventServiceStopped}));
    module.ChangeServiceState(SERVICE_STOPPED); // the main function's own end
    EXPECT_EQ(writer.Ids().size(), 6u);
}

TEST_F(ModuleTest, ServiceControlHandlerDrivesTheHooks)
{
    module.MakeService();
    module.ChangeServiceState(SERVICE_RUNNING);
    // The cases run in sequence on the same module: continue follows pause, and stop comes last
    // because it leaves the service stop-pending. Interrogate and shutdown write nothing and keep
    // it running, and an unknown code writes a bad request event.
    const struct
    {
        DWORD control;
        std::vector<DWORD> events;
        DWORD state;
    } cases[] = {
        {SERVICE_CONTROL_PAUSE, {EventServicePausePending, EventServicePaused}, SERVICE_PAUSED},
        {SERVICE_CONTROL_CONTINUE, {EventServiceContinuePending, EventServiceRunning}, SERVICE_RUNNING},
        {SERVICE_CONTROL_INTERROGATE, {}, SERVICE_RUNNING},
        {SERVICE_CONTROL_SHUTDOWN, {}, SERVICE_RUNNING},
        {0x80, {EventBadServiceRequest}, SERVICE_RUNNING},
        {SERVICE_CONTROL_STOP, {EventServiceStopPending}, SERVICE_STOP_PENDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        writer.Clear();
        CModule::ServiceControlHandler(c.control);
        // Every event here is in the service category, with the module name as its first string.
        EXPECT_EQ(writer.Ids(), c.events);
        EXPECT_EQ(module.GetServiceStatus().dwCurrentState, c.state);
        for (const RecordedEvent& event : writer.Events()) {
            EXPECT_EQ(event.category, ServiceStatusCategory);
            ASSERT_GE(event.strings.size(), 1u);
            EXPECT_EQ(event.strings[0], "MBusTest");
        }
    }
    writer.Clear();
    CModule::ServiceControlHandler(0x80);
    const RecordedEvent bad = writer.Events().at(0);
    EXPECT_EQ(bad.type, EVENTLOG_WARNING_TYPE);
    ASSERT_EQ(bad.strings.size(), 2u);
    // The unknown control code appears in decimal, so 0x80 becomes "128".
    EXPECT_EQ(bad.strings[1], "128");
}

// Outside service mode, the static handler writes nothing for a known or unknown control, and
// ChangeServiceState throws.
TEST_F(ModuleTest, ServiceControlOutsideServiceModeDoesNothing)
{
    CModule::ServiceControlHandler(SERVICE_CONTROL_PAUSE);
    CModule::ServiceControlHandler(0x80);
    EXPECT_TRUE(writer.Ids().empty());
    EXPECT_THROW(module.ChangeServiceState(SERVICE_RUNNING), CInvalidArgException);
}

TEST_F(ModuleTest, StopBeforeTheLoopExistsIsNotLost)
{
    module.MakeService();
    // quitOnStart is off, so only the stop that arrived before Perform can end the loop.
    module.quitOnStart = false;
    module.ChangeServiceState(SERVICE_START_PENDING);
    CModule::ServiceControlHandler(SERVICE_CONTROL_STOP);
    writer.Clear();
    module.Perform(); // would wait for ever if the stop were lost
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventModuleStarted, EventServiceRunning,
                                                EventModuleStopping, EventModuleStopped, EventServiceStopped}));
}

// Unlock at 0 throws after lowering the count to -1. Lock from -1 gives 0, which is below 1, so it
// throws too but leaves the count at 0. With m_initialized cleared, both refuse.
TEST_F(ModuleTest, LockCountRefusesOutsideTheRunAndBelowZero)
{
    EXPECT_THROW(module.Unlock(), CInvalidArgException);
    EXPECT_EQ(module.GetLockCount(), -1) << "the count stays lowered";
    EXPECT_THROW(module.Lock(), CInvalidArgException) << "a new count below 1";
    EXPECT_EQ(module.GetLockCount(), 0);
    module.m_initialized = false;
    EXPECT_THROW(module.Lock(), CInvalidArgException);
    EXPECT_THROW(module.Unlock(), CInvalidArgException);
}

// With an idle time of 0, the unlock from 2 to 1 posts nothing, and the unlock from 1 to 0 posts
// WM_QUIT at once.
TEST_F(ModuleTest, LastUnlockWithoutIdleTimeQuitsAtOnce)
{
    module.quitOnStart = false;
    ASSERT_TRUE(module.PreMessageLoop());
    EXPECT_EQ(module.Lock(), 1);
    EXPECT_EQ(module.Lock(), 2);
    EXPECT_EQ(module.Unlock(), 1);
    EXPECT_FALSE(WaitForQuit(0));
    EXPECT_EQ(module.Unlock(), 0);
    EXPECT_TRUE(WaitForQuit(0));
    module.PostMessageLoop();
}

// In service mode, reaching a count of 0 posts no WM_QUIT.
TEST_F(ModuleTest, ServiceIgnoresTheLastUnlock)
{
    module.MakeService();
    module.quitOnStart = false;
    ASSERT_TRUE(module.PreMessageLoop());
    module.Lock();
    module.Unlock();
    EXPECT_FALSE(WaitForQuit(50));
    module.PostMessageLoop();
}

// With an idle time of 200, there is no quit within 400 before any client has come and gone. A
// relock 50 after the first unlock keeps the module running while locked. After the final unlock
// the quit comes no sooner than 180 after it.
TEST_F(ModuleTest, IdleMonitorQuitsAfterTheIdleTimeWithoutNewClients)
{
    constexpr DWORD idle = 200;
    CModuleParameters::SetIdleTimeToShutdown(idle);
    module.quitOnStart = false;
    ASSERT_TRUE(module.PreMessageLoop());
    EXPECT_FALSE(WaitForQuit(idle * 2)) << "no client came and went yet";

    // A client that comes back within the idle time restarts the wait.
    module.Lock();
    module.Unlock();
    Sleep(idle / 4);
    module.Lock();
    EXPECT_FALSE(WaitForQuit(idle * 2)) << "a client is connected";
    const auto released = std::chrono::steady_clock::now();
    module.Unlock();
    ASSERT_TRUE(WaitForQuit(10000));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released);
    EXPECT_GE(waited.count(), idle - 20); // the tick steps 16 ms

    // The monitor has ended and closed its event: further unlocks touch nothing.
    module.Lock();
    module.Unlock();
    EXPECT_FALSE(WaitForQuit(idle * 2));
    module.PostMessageLoop();
}

// The AppID string is not registered, so WinMain returns ERROR_FILE_NOT_FOUND before writing any
// event.
TEST_F(ModuleTest, UnregisteredStartEndsWithTheRegistryErrorAndReportsNothing)
{
    const int code = module.WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100,
                                    "{6D1F3C2A-41B7-4E08-9A3D-527E11C4809B}", nullptr, nullptr);
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(writer.Ids().empty());
    // The module stays the running one: a second WinMain is refused.
    EXPECT_EQ(ModuleWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100,
                            "{6D1F3C2A-41B7-4E08-9A3D-527E11C4809B}", nullptr, nullptr),
              E_INVALIDARG);
}

// AppID text longer than the braced GUID throws instead of being cut short.
TEST_F(ModuleTest, AppIdTextThatDoesNotFitIsRefused)
{
    EXPECT_THROW(module.WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100,
                                "{6D1F3C2A-41B7-4E08-9A3D-527E11C4809B}-too-long", nullptr, nullptr),
                 CInvalidArgException);
}

// Registration and service start against a service manager that refuses.
class ModuleServiceTest : public ::testing::Test
{
protected:
    // Deletes the AppID key each test may have created, so registration state does not carry over
    // between tests.
    ~ModuleServiceTest() override { RegDeleteKeyA(HKEY_CLASSES_ROOT, RegisteredAppIdKey.c_str()); }

    int Run(LPCSTR commandLine)
    {
        module.commandLine = commandLine;
        return module.WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100, RegisteredAppId, nullptr,
                              nullptr);
    }

    // Members are destroyed in reverse order, so the fake service manager stays installed until
    // the module is gone.
    CFakeServiceManager manager;
    CRecordingWriter writer;
    CRegisteringModule module;
};

// Both AppID values exist beforehand. When creating the service is refused, WinMain returns that
// error as an HRESULT after one create attempt, both values are removed, and every handle is
// closed.
TEST_F(ModuleServiceTest, ServiceThatCannotBeCreatedLeavesNoLocalService)
{
    WriteAppIdValue(CModule::LocalServiceValueName, "MBus");
    WriteAppIdValue(CModule::ServiceParametersValueName, CModule::ServiceParametersText);
    manager.createError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(Run("MBus.exe -Service"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(manager.creates, 1);
    EXPECT_FALSE(HasAppIdValue(CModule::LocalServiceValueName));
    EXPECT_FALSE(HasAppIdValue(CModule::ServiceParametersValueName));
    EXPECT_EQ(manager.openHandles, 0);
}

TEST_F(ModuleServiceTest, ServiceRegistrationFailsWhenTheOldServiceStays)
{
    struct Case
    {
        const char* name;
        DWORD deleteError;
        bool staysMarkedForDeletion;
        DWORD expected;
    };
    // A refused deletion, or a service still present after the removal wait, ends registration
    // with that error. No service is created, neither value is written, and every handle is
    // closed.
    const Case cases[] = {
        {"deletion refused", ERROR_ACCESS_DENIED, false, ERROR_ACCESS_DENIED},
        {"still marked for deletion after the wait", ERROR_SUCCESS, true, ERROR_SERVICE_MARKED_FOR_DELETE},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case has its own fake manager and module. The fake replaces the fixture's manager
        // until the end of its case.
        CFakeServiceManager fake;
        CRegisteringModule registering;
        // A short removal wait keeps the marked-for-deletion case brief.
        registering.m_serviceRemovalTimeout = 200;
        registering.commandLine = "MBus.exe -Service";
        fake.installed = true;
        fake.deleteError = test.deleteError;
        fake.staysMarkedForDeletion = test.staysMarkedForDeletion;
        EXPECT_EQ(registering.WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100, RegisteredAppId, nullptr,
                                      nullptr),
                  HRESULT_FROM_WIN32(test.expected));
        EXPECT_EQ(fake.creates, 0) << "no new service over the old one";
        EXPECT_FALSE(HasAppIdValue(CModule::LocalServiceValueName));
        EXPECT_FALSE(HasAppIdValue(CModule::ServiceParametersValueName));
        EXPECT_EQ(fake.openHandles, 0);
    }
}

// A refused deletion ends -UnregServer with its error as an HRESULT and leaves the service
// installed.
TEST_F(ModuleServiceTest, UnregServerEndsWithTheErrorThatKeptTheService)
{
    manager.installed = true;
    manager.deleteError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(Run("MBus.exe -UnregServer"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(manager.installed);
    EXPECT_EQ(manager.openHandles, 0);
}

// With the LocalService value set, a plain start reaches the dispatcher, which fails. WinMain
// returns the Win32 code itself, not an HRESULT. A single error event carries the module name and
// the code in decimal, and OnStart never ran.
TEST_F(ModuleServiceTest, DispatcherThatCannotStartEndsWithItsErrorAndAnEvent)
{
    WriteAppIdValue(CModule::LocalServiceValueName, "MBus");
    EXPECT_EQ(Run("MBus.exe"), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    const std::vector<RecordedEvent> events = writer.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, EventCannotConnectToScm);
    EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"MBusTest", std::to_string(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)}));
    EXPECT_EQ(module.starts, 0);
}
