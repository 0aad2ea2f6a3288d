#include "comhost/EventIds.h"
#include "comhost/EventLogWriter.h"
#include "comhost/EventLogWriterFactory.h"
#include "comhost/Module.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace
{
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
    CRecordingWriter() { m_previous = SetCurrentEventLogWriter(this); }
    ~CRecordingWriter() override { SetCurrentEventLogWriter(m_previous); }

    BOOL WriteStrings(WORD type, WORD category, DWORD eventId, PSID, DWORD, const void*, WORD stringCount,
                      const LPCSTR* strings) override
    {
        CheckEventArguments(category, eventId);
        RecordedEvent event{type, category, eventId, {}};
        for (WORD i = 0; i < stringCount; ++i)
            event.strings.emplace_back(strings[i] != nullptr ? strings[i] : "");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        return TRUE;
    }

    std::vector<RecordedEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    CTestModule() { m_initialized = true; }

    void MakeService() { m_bService = TRUE; }
    using CModule::m_initialized;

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

HRESULT RefuseClassObject(ComCreatorFunction, REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_FAIL;
}

const CLSID TestClassId = {0x6d1f3c2a, 0x41b7, 0x4e08, {0x9a, 0x3d, 0x52, 0x7e, 0x11, 0xc4, 0x80, 0x9b}};

// True when a WM_QUIT reaches this thread's queue within the time-out.
bool WaitForQuit(DWORD timeout)
{
    const ULONGLONG deadline = GetTickCount64() + timeout;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == WM_QUIT)
                return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLPOSTMESSAGE);
    }
}

void DrainQueue()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

const std::vector<DWORD> normalRun = {EventModuleStarting, EventModuleStarted, EventModuleStopping, EventModuleStopped};

class ModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DrainQueue();
        CModuleParameters::SetIdleTimeToShutdown(0);
        CModuleParameters::SetSleepPauseToFinish(0);
    }
    void TearDown() override
    {
        DrainQueue();
        CModuleParameters::SetIdleTimeToShutdown(CModuleParameters::DefaultIdleTimeToShutdown);
        CModuleParameters::SetSleepPauseToFinish(CModuleParameters::DefaultSleepPauseToFinish);
    }

    CRecordingWriter writer;
    CTestModule module;
};
} // namespace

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
    ObjectMapEntry map[] = {{&TestClassId, nullptr, RefuseClassObject, nullptr, {}, 0, nullptr, nullptr, nullptr},
                            {nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr, nullptr}};
    module.m_pObjMap = map;
    module.Perform();
    module.m_pObjMap = nullptr;
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventModuleFailed, EventModuleStopped}));
    EXPECT_EQ(module.GetServiceStatus().dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
    EXPECT_EQ(module.GetServiceStatus().dwServiceSpecificExitCode, static_cast<DWORD>(E_FAIL));
    EXPECT_EQ(module.stops, 1) << "the post-loop step undoes the start";
}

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
    EXPECT_EQ(bad.strings[1], "128");
}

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
    module.quitOnStart = false;
    module.ChangeServiceState(SERVICE_START_PENDING);
    CModule::ServiceControlHandler(SERVICE_CONTROL_STOP);
    writer.Clear();
    module.Perform(); // would wait for ever if the stop were lost
    EXPECT_EQ(writer.Ids(), (std::vector<DWORD>{EventModuleStarting, EventModuleStarted, EventServiceRunning,
                                                EventModuleStopping, EventModuleStopped, EventServiceStopped}));
}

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

TEST_F(ModuleTest, AppIdTextThatDoesNotFitIsRefused)
{
    EXPECT_THROW(module.WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 100, 100,
                                "{6D1F3C2A-41B7-4E08-9A3D-527E11C4809B}-too-long", nullptr, nullptr),
                 CInvalidArgException);
}
