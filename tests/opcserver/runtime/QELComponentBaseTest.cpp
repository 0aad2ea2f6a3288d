// The component's lifecycle: settings key and parameters, the order of the load and
// unload steps, the configuration path, the component clock, and the shutdown requests
// at stop with and without a worker.
#include "opcserver/runtime/QELComponentBase.h"

#include "foundation/time/FileTime.h"
#include "platform/ExceptionBarrier.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/RecordingComponent.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Hooks = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the system time cannot skew a measured wait.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class QELComponentBase : public testing::Test
{
protected:
    // After AddComponent the module owns the component. SetUp does not attach it, so one test can
    // start it without a module.
    void SetUp() override { m_component = new CRecordingComponent; m_module.AddComponent(m_component); }

    void Attach() { m_component->SetModule(&m_module); }

    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    CRecordingComponent* m_component = nullptr; // owned by the module
};

TEST_F(QELComponentBase, LoadAndUnloadRunTheirStepsInOrder)
{
    // These load steps are common to every case; each case's list is appended to form the whole
    // expected sequence.
    const Hooks load = {"CreateRoot", "InitializeConfiguration", "ReadConfigurationFile", "AttachRoot",
                        "CreateChannels"};
    struct Case
    {
        bool readResult;
        bool service;
        Hooks expected;
    };
    // A failed read skips ClearRoot. Service mode adds Activate after the load and Deactivate at
    // the start of the unload.
    const Case cases[] = {
        {true, false, {"ConfigState 0->2", "DetachRoot", "DestroyChannels", "ConfigState 2->0", "ClearRoot",
                       "TerminateConfiguration", "DeleteRoot"}},
        // After a failed read the children stay until the root goes.
        {false, false, {"ConfigState 0->1", "DetachRoot", "DestroyChannels", "ConfigState 1->0",
                        "TerminateConfiguration", "DeleteRoot"}},
        {true, true, {"Activate", "ConfigState 0->2", "Deactivate", "DetachRoot", "DestroyChannels",
                      "ConfigState 2->0", "ClearRoot", "TerminateConfiguration", "DeleteRoot"}},
    };
    Attach();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "read " << c.readResult << " service " << c.service);
        m_module.SetService(c.service);
        m_component->m_readResult = c.readResult;
        // The same component is started and stopped once per case, so the hooks are cleared each
        // time.
        m_component->ClearHooks();
        m_component->Start();
        EXPECT_EQ(c.readResult ? ConfigurationLoaded : ConfigurationFailed, m_component->GetConfigState());
        m_component->Stop();
        EXPECT_EQ(ConfigurationNotLoaded, m_component->GetConfigState());
        Hooks expected = load;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(expected, m_component->Hooks());
    }
}

TEST_F(QELComponentBase, TheKeyIsFixedAtAttachAndVendorNameChangesOnlyTheText)
{
    CRegistry key = m_settings.Key();
    ASSERT_TRUE(key.WriteString(VendorNameValueName, "Other Vendor"));
    Attach();
    // The key path is built from TestVendor and TestServerName. The written vendor name changes
    // only GetVendorName, and GetCompanyName keeps TestVendor.
    EXPECT_EQ(CString("HKEY_LOCAL_MACHINE\\SOFTWARE\\") + TestVendor + "\\" + TestServerName,
              m_component->GetFullPath());
    m_component->Start();
    EXPECT_STREQ("Other Vendor", m_component->GetVendorName());
    EXPECT_STREQ(TestVendor, m_component->GetCompanyName());
    m_component->Stop();
}

TEST_F(QELComponentBase, TheClockAddsTheSignedTimeAdjustment)
{
    CFakeTimeSource time;
    time.m_systemTime = UInt64ToFileTime(0x01DA000000000000ULL);
    // The component clock reads this fake source, whose system time stays fixed.
    CScopedTimeSource installed(&time);
    // The DWORD is read as a signed count of 100 ns steps. 0xFFFFFFFF is -1, 600000000 steps make
    // 60 s, and 3000000000 − 4294967296 gives −1294967296.
    const std::pair<DWORD, LONGLONG> cases[] = {
        {0, 0},
        {0xFFFFFFFF, -1},                  // 100 ns back
        {600000000, 600000000},            // 60 s ahead
        {3000000000u, -1294967296LL},      // read as negative: about 129.5 s back
    };
    Attach();
    for (const auto& [adjustment, offset] : cases)
    {
        // The value is rewritten before each Start, since a start reads it.
        ASSERT_TRUE(m_settings.Key().WriteDWORD(CurrentTimeAdjustmentValueName, adjustment));
        m_component->Start();
        const FILETIME now = m_component->GetCurrentTime();
        EXPECT_EQ(offset, FileTimeDifference(&now, &time.m_systemTime)) << adjustment;
        // The fake time does not move, so two reads in a row give the same value.
        EXPECT_EQ(FileTimeToUInt64(now), FileTimeToUInt64(m_component->GetCurrentTime()));
        m_component->Stop();
    }
}

TEST_F(QELComponentBase, TheConfigurationNameGetsTheDefaultExtensionWhenItHasNone)
{
    const std::string overLong = "C:\\cfg\\" + std::string(300, 'n');
    // ".xml" is added only when the last path part has no dot. A dot in a directory does not
    // count, a trailing dot counts as an extension, and an empty name stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\cfg\\plant", "C:\\cfg\\plant.xml"},
        {"C:\\cfg\\plant.csv", "C:\\cfg\\plant.csv"},
        {"C:\\cfg.d\\plant", "C:\\cfg.d\\plant.xml"},
        {"C:\\cfg\\plant.", "C:\\cfg\\plant."},
        {"", ""},
    };
    Attach();
    for (const auto& [name, path] : cases)
    {
        ASSERT_TRUE(m_settings.Key().WriteString(ConfigurationFileNameValueName, name.c_str()));
        m_component->m_paths.clear();
        m_component->Start();
        // Each start hands the reader exactly one path.
        EXPECT_EQ(std::vector<std::string>{path}, m_component->m_paths) << name;
        m_component->Stop();
    }
    // A name too long for any path: the load fails without asking the reader.
    ASSERT_TRUE(m_settings.Key().WriteString(ConfigurationFileNameValueName, overLong.c_str()));
    m_component->m_paths.clear();
    EXPECT_NO_THROW(m_component->Start());
    EXPECT_TRUE(m_component->m_paths.empty());
    EXPECT_EQ(ConfigurationFailed, m_component->GetConfigState());
    m_component->Stop();
}

TEST_F(QELComponentBase, TheDefaultPathIsTheProgramsXmlFileWhenItExists)
{
    char program[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, program, MAX_PATH));
    std::string xml = program;
    // Swaps the program's extension: a program at C:\t\tests.exe gives C:\t\tests.xml.
    xml = xml.substr(0, xml.rfind('.')) + ".xml";
    Attach();

    struct Case
    {
        bool fileExists;
        bool emptyValue;
        std::string expected;
    };
    // An existing program file is used when no name is set. A missing file gives an empty path,
    // and an empty stored name wins even when the file exists.
    const Case cases[] = {{true, false, xml}, {false, false, ""}, {true, true, ""}};
    for (const Case& c : cases)
    {
        if (c.fileExists)
            std::ofstream(xml) << "x";
        if (c.emptyValue)
            m_settings.Key().WriteString(ConfigurationFileNameValueName, "");
        m_component->m_paths.clear();
        m_component->Start();
        EXPECT_EQ(std::vector<std::string>{c.expected}, m_component->m_paths);
        m_component->Stop();
        // The file is removed after each case, so the next case starts without it.
        DeleteFileA(xml.c_str());
    }
}

TEST_F(QELComponentBase, StopAsksRegisteredServersToGoAndWaitsAtMostFiveSeconds)
{
    struct Case
    {
        const char* what;
        bool server;
        bool leaves;
        bool workerStarts;
        double atLeast;
        double below;
    };
    // A server that never leaves holds Stop for at least 4.9 s, the five-second limit less a
    // margin. The upper bounds allow for slow machines.
    const Case cases[] = {
        {"no server: no request, no wait", false, false, true, 0.0, 1.0},
        {"a server that goes at once", true, true, true, 0.0, 2.0},
        {"a lingering server", true, false, true, 4.9, 8.0},
        {"no worker, a server that goes", true, true, false, 0.0, 2.0},
        {"no worker, a lingering server", true, false, false, 4.9, 8.0},
    };
    Attach();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* component = new CRecordingComponent;
        m_module.AddComponent(component);
        component->SetModule(&m_module);
        component->m_workerCanStart = c.workerStarts;
        component->m_serversLeaveOnNotify = c.leaves;
        // Start returns whether the worker started.
        EXPECT_EQ(c.workerStarts, component->Start());
        EXPECT_EQ(c.workerStarts, component->IsWorkerActive());
        if (c.server)
            component->AddServer();
        const auto start = Clock::now();
        component->Stop();
        const double elapsed = SecondsSince(start);
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.below);
        // Each registered server gets exactly one request, with an empty reason; with no server
        // nothing is sent.
        EXPECT_EQ(c.server ? std::vector<std::string>{""} : std::vector<std::string>{}, component->Reasons());
        if (c.server && !c.workerStarts)
        {
            EXPECT_EQ(GetCurrentThreadId(), component->m_notifyThreads.at(0)) << "told by Stop itself";
        }
        m_module.RemoveComponent(component);
    }
}

TEST_F(QELComponentBase, EachRequestReachesTheClientsOnceAndInOrder)
{
    Attach();
    m_component->Start();
    // Two requests arrive at once from different threads.
    std::thread second([&] { m_component->RequestShutdown("second"); });
    m_component->RequestShutdown("first");
    second.join();
    m_component->RequestShutdown(nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Polls for up to 10 s, because the worker delivers requests to the clients on its own thread.
    while (m_component->Reasons().size() < 3 && Clock::now() < deadline)
        Sleep(10);
    auto reasons = m_component->Reasons();
    ASSERT_EQ(3u, reasons.size());
    EXPECT_EQ("", reasons[2]);
    // The two concurrent requests can arrive in either order, so only those two are sorted. The
    // null reason was sent after the join, so it is third, as an empty string.
    std::sort(reasons.begin(), reasons.end() - 1);
    EXPECT_EQ((std::vector<std::string>{"first", "second", ""}), reasons);
    EXPECT_NE(GetCurrentThreadId(), m_component->m_notifyThreads.at(0)) << "the worker tells the clients";
    m_component->Stop();
}

TEST_F(QELComponentBase, EverySinkThatAnswersIsToldEvenWhenOneFails)
{
    CComObject<CRecordingShutdownSink>* first = nullptr;
    CComObject<CRecordingShutdownSink>* failing = nullptr;
    CComObject<CRecordingShutdownSink>* last = nullptr;
    CComPtr<CRecordingShutdownSink> holdFirst = MakeComObject<CRecordingShutdownSink>(&first);
    CComPtr<CRecordingShutdownSink> holdFailing = MakeComObject<CRecordingShutdownSink>(&failing);
    CComPtr<CRecordingShutdownSink> holdLast = MakeComObject<CRecordingShutdownSink>(&last);
    // The plain object does not implement the sink interface.
    CComPtr<CPlainObject> plain = MakeComObject<CPlainObject>();
    failing->m_answer = E_FAIL;
    CComPtr<IEnumConnections> connections = MakeConnections(
        {first->GetUnknown(), failing->GetUnknown(), plain->GetUnknown(), last->GetUnknown()});
    ASSERT_TRUE(connections);
    // The failing sink and the plain object do not stop delivery to the sink after them.
    CQELComponentBase::SendShutdownRequest(connections, "Maintenance");
    // A null enumerator is ignored without a throw.
    CQELComponentBase::SendShutdownRequest(nullptr, "ignored");
    for (CRecordingShutdownSink* sink : {first, failing, last})
        EXPECT_EQ(std::vector<std::wstring>{L"Maintenance"}, sink->Reasons());
}

TEST_F(QELComponentBase, StartNeedsAModuleAndKeepsTheDefaultVersionWithoutAResource)
{
    // Start without a module throws.
    EXPECT_THROW(m_component->Start(), CInvalidArgException);

    // This program has no version resource: a start that reads it keeps 2.1.432.
    char program[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, program, MAX_PATH));
    DWORD handle = 0;
    // Precondition: the test program itself carries no version resource.
    ASSERT_EQ(0u, GetFileVersionInfoSizeA(program, &handle));
    Attach();
    EXPECT_TRUE(m_component->Start());
    WORD version[3] = {};
    m_component->GetVersion(&version[0], &version[1], &version[2]);
    EXPECT_EQ((std::vector<WORD>{2, 1, 432}), std::vector<WORD>(version, version + 3));
    m_component->Stop();
}

// Asks for a shutdown from inside the unload, as a command write does on a server that
// is still being taken down.
class CUnloadRequestingComponent : public CRecordingComponent
{
public:
    void DetachRoot() override
    {
        // Records S_OK when the request was taken and S_FALSE when it was not.
        m_unloadRequest = ExceptionBarrier([&] { return TryRequestShutdown("unload", 0) ? S_OK : S_FALSE; });
        CRecordingComponent::DetachRoot();
    }
    // E_PENDING stays only if DetachRoot never ran.
    HRESULT m_unloadRequest = E_PENDING;
};

TEST_F(QELComponentBase, AShutdownRequestDuringTheUnloadIsAnsweredWithoutAFailure)
{
    auto* component = new CUnloadRequestingComponent;
    m_module.AddComponent(component);
    component->SetModule(&m_module);
    component->Start();
    component->Stop();
    // The request-taken event was still open and signalled: the request was handed over.
    EXPECT_EQ(S_OK, component->m_unloadRequest);
    m_module.RemoveComponent(component);
}
} // namespace
