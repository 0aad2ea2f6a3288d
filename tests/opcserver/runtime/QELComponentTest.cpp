// The component with fake servers and groups: the configuration load and unload with
// its property table, the first and last server and group from many threads, shutdown
// requests from a snapshot, the unload's wait for running calls, and response delivery.
#include "opcserver/runtime/QELComponent.h"

#include "foundation/sync/KernelHandle.h"
#include "foundation/time/FileTime.h"
#include "idl/OpcDa.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/AbstractServer.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/channels/ChannelTestSupport.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Measures on the steady clock, which wall-clock changes cannot move, so the timing bounds of the
// stop tests stay meaningful.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each configuration hook records its name in m_hooks in call order. Each first or last server and
// group hook bumps an atomic counter, since registration runs on eight threads. Every override
// still calls the base, so the component does its real work.
class CTestComponent : public CQELComponent
{
public:
    CTestComponent()
    {
        SetVendorName(TestVendor);
        SetServerName(TestServerName);
    }

    bool ReadConfigurationFile(CString) override
    {
        Record("ReadConfigurationFile");
        // The leaf is added before the result is returned, so it exists even when m_readResult is
        // false; the load test looks it up in both cases.
        GetRoot()->AddLeaf(new CQELLeaf("Flow"));
        return m_readResult;
    }
    void ClearRoot() override
    {
        Record("ClearRoot");
        CQELComponent::ClearRoot();
    }
    void TerminateConfiguration() override
    {
        // The count is taken before the base call runs, which is why the recorded text shows the
        // full table of 48 rather than what is left after termination.
        Record("TerminateConfiguration with " + std::to_string(GetPropertyCount()) + " properties");
        CQELComponent::TerminateConfiguration();
    }
    void OnFirstServerAdded() override
    {
        ++m_firstServers;
        CQELComponent::OnFirstServerAdded();
    }
    void OnLastServerRemoved() override
    {
        ++m_lastServers;
        CQELComponent::OnLastServerRemoved();
    }
    void OnFirstGroupAdded() override
    {
        ++m_firstGroups;
        CQELComponent::OnFirstGroupAdded();
    }
    void OnLastGroupRemoved() override
    {
        ++m_lastGroups;
        CQELComponent::OnLastGroupRemoved();
    }

    void Record(const std::string& hook) { m_hooks.push_back(hook); }

    // Set by a test before Start; false makes the load take its failed path.
    bool m_readResult = true;
    std::vector<std::string> m_hooks;
    std::atomic<int> m_firstServers{0};
    std::atomic<int> m_lastServers{0};
    std::atomic<int> m_firstGroups{0};
    std::atomic<int> m_lastGroups{0};
};

// A server object as the component sees it: shutdown sinks, a running-call count, and a
// final release that unregisters it.
class CFakeServer : public CAbstractServer
{
public:
    // Keeps a reference, not a copy, so Destroy can unregister from the component that registered
    // it; the component must outlive the server.
    explicit CFakeServer(CQELComponent& component) : m_component(component) {}

    void SetSyncTransactionTimeout(DWORD milliseconds) override { m_timeout = milliseconds; }
    // The out pointer is cleared first so the S_FALSE path hands back nothing. With
    // m_inFinalRelease set, the server offers no enumerator, as one being released would.
    // Otherwise the raw pointers of its sinks go to MakeConnections, and Detach passes the
    // enumerator to the caller.
    HRESULT GetShutdownConnections(IEnumConnections** connections) override
    {
        *connections = nullptr;
        if (m_inFinalRelease)
            return S_FALSE;
        std::vector<IUnknown*> sinks;
        for (auto& sink : m_sinks)
            sinks.push_back(sink.Get());
        *connections = MakeConnections(sinks).Detach();
        return S_OK;
    }
    // Counted so the stop test can require exactly one disconnect.
    void DisconnectClients() override { ++m_disconnects; }
    // Polls every millisecond until m_runningCalls is zero. The unsigned difference keeps working
    // across the tick counter's wrap: a start of 0xFFFFFFF0 and a reading of 0x10 give 32 elapsed,
    // not a huge number, so the limit is still hit on time.
    bool WaitForCallsToEnd(DWORD milliseconds) override
    {
        const DWORD start = GetTickCount();
        while (m_runningCalls.load() != 0)
        {
            if (GetTickCount() - start >= milliseconds)
                return false;
            Sleep(1);
        }
        return true;
    }
    // Unregisters itself the way a final release would, so after a forced destroy the component's
    // server count drops without the test doing it.
    void Destroy() override
    {
        ++m_destroys;
        m_component.UnregisterServer(this);
    }

    CQELComponent& m_component;
    std::vector<CComPtr<IUnknown>> m_sinks;
    DWORD m_timeout = 0;
    // Makes GetShutdownConnections return S_FALSE with a null enumerator.
    bool m_inFinalRelease = false;
    // The number of calls the test pretends are in progress; while it is nonzero,
    // WaitForCallsToEnd keeps waiting until its limit.
    std::atomic<int> m_runningCalls{0};
    std::atomic<int> m_disconnects{0};
    std::atomic<int> m_destroys{0};
};

// Each test gets a fresh component owned by the module. Start binds the address space after
// starting, and Stop unbinds it before stopping, in the reverse order.
class QELComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        m_component = new CTestComponent;
        m_module.AddComponent(m_component);
        m_component->SetModule(&m_module);
    }
    void Start()
    {
        m_component->Start();
        m_component->BindAddressSpace();
    }
    void Stop()
    {
        m_component->UnbindAddressSpace();
        m_component->Stop();
    }

    // Tests write values into this key before Start, so the load reads them; the timeout written
    // in the eight-thread test reaches the servers this way.
    CScopedSettingsKey m_settings;
    CTestQELModule m_module;
    CTestComponent* m_component = nullptr; // owned by the module
};

// Both cases run on the same component, so the second also proves that the first Stop put it back
// to config state 0 and server state none. A failed read still loads the 48 properties and creates
// the channels. It leaves the server in OPC_STATUS_NOCONFIG, not running, with no start time, and
// its unload skips ClearRoot while still calling TerminateConfiguration.
TEST_F(QELComponent, LoadAndUnloadTable)
{
    struct Case
    {
        bool readResult;
        int configState;
        DWORD serverState;
        std::vector<std::string> unloadHooks;
    };
    const Case cases[] = {
        {true, ConfigurationLoaded, OPC_STATUS_RUNNING, {"ClearRoot", "TerminateConfiguration with 48 properties"}},
        {false, ConfigurationFailed, OPC_STATUS_NOCONFIG, {"TerminateConfiguration with 48 properties"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.readResult);
        EXPECT_EQ(0, m_component->GetConfigState());
        EXPECT_EQ(ServerStateNone, m_component->GetServerState());
        m_component->m_readResult = c.readResult;
        // The guard's generation is read before Start, so the check after it holds for the failed
        // read as well.
        const ULONG generation = CQELTreeGuard::GetInstance().GetGeneration();
        Start();
        EXPECT_NE(generation, CQELTreeGuard::GetInstance().GetGeneration()) << "a load starts a new tree";
        EXPECT_EQ(c.configState, m_component->GetConfigState());
        EXPECT_EQ(c.serverState, m_component->GetServerState());
        EXPECT_EQ(c.readResult, m_component->IsRunning());
        const FILETIME started = m_component->GetStartTime();
        EXPECT_EQ(c.readResult, IsFileTimeSet(&started)) << "only running stamps the start time";
        EXPECT_NE(nullptr, m_component->GetCacheChannel());
        EXPECT_EQ(1, m_component->GetChannelCount()) << "the own channel";
        CAbstractDeviceChannel* own = nullptr;
        EXPECT_TRUE(m_component->LookupChannel(ComponentChannelName, own));
        EXPECT_EQ(static_cast<CAbstractDeviceChannel*>(&m_component->GetOwnChannel()), own);
        CQELLeafBase* leaf = nullptr;
        EXPECT_EQ(S_OK, m_component->LookupLeaf("Flow", LOCALE_SYSTEM_DEFAULT, leaf)) << "what the reader built";

        EXPECT_EQ(48, m_component->GetPropertyCount());
        // Every standard row must be found under its own id; ASSERT stops the case at the first
        // missing row, since property would be left null.
        for (size_t i = 0; i < CQELPropertyTable::StandardRowCount; ++i)
        {
            CQELProperty* property = nullptr;
            const CQELPropertyRow& row = CQELPropertyTable::StandardRows[i];
            ASSERT_TRUE(m_component->LookupProperty(row.id, property)) << row.id;
            EXPECT_EQ(row.id, property->GetID());
        }
        CQELProperty* property = nullptr;
        // Ids in the gaps between and beyond the rows, 0 among them, must not be found.
        for (DWORD absent : {0u, 9u, 109u, 208u, 313u, 5000u, 15010u})
            EXPECT_FALSE(m_component->LookupProperty(absent, property)) << absent;
        ASSERT_TRUE(m_component->LookupProperty(OPC_PROPERTY_EU_INFO, property));
        EXPECT_STREQ("Item EU Info", property->GetDescription());
        EXPECT_EQ(VT_ARRAY | VT_BSTR, property->GetDataType());
        ASSERT_TRUE(m_component->LookupProperty(OPC_PROPERTY_VALUE, property));
        EXPECT_EQ(VT_EMPTY, property->GetDataType());

        // Cleared so that only the hooks run by the unload are compared, not ReadConfigurationFile
        // from the load.
        m_component->m_hooks.clear();
        Stop();
        EXPECT_EQ(c.unloadHooks, m_component->m_hooks);
        EXPECT_EQ(0, m_component->GetConfigState());
        EXPECT_EQ(ServerStateNone, m_component->GetServerState());
        const FILETIME stopped = m_component->GetStartTime();
        EXPECT_FALSE(IsFileTimeSet(&stopped));
        EXPECT_EQ(0, m_component->GetPropertyCount()) << "no property after stop";
        EXPECT_FALSE(m_component->LookupProperty(OPC_PROPERTY_DATATYPE, property));
        EXPECT_EQ(nullptr, m_component->GetCacheChannel());
        EXPECT_EQ(0, m_component->GetChannelCount());
        // A null root after Stop means the next Start builds a new tree, which the second case
        // relies on.
        EXPECT_EQ(nullptr, m_component->GetRoot());
    }
}

// Forty servers and groups, five per thread, are registered and then unregistered concurrently.
// The first and last hooks must each run once, the module must be locked once, and the own channel
// must be connected only while servers exist.
TEST_F(QELComponent, ServersAndGroupsFromEightThreadsStartAndStopTheThreadsOnce)
{
    ASSERT_TRUE(m_settings.Key().WriteDWORD(SyncTransactionTimeoutValueName, 1234));
    Start();
    constexpr int Threads = 8;
    constexpr int PerThread = 5;
    std::vector<std::unique_ptr<CFakeServer>> servers;
    std::vector<std::unique_ptr<CFakeGroup>> groups;
    for (int i = 0; i < Threads * PerThread; ++i)
    {
        servers.push_back(std::make_unique<CFakeServer>(*m_component));
        groups.push_back(std::make_unique<CFakeGroup>(m_component));
    }
    // Thread t runs step for indices t*5 to t*5+4, so thread 2 takes 10 to 14 and every index is
    // visited once. All threads are joined before returning, so the counts read afterwards are
    // final.
    auto inThreads = [&](auto step) {
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                for (int i = t * PerThread; i < (t + 1) * PerThread; ++i)
                    step(i);
            });
        for (std::thread& thread : threads)
            thread.join();
    };
    inThreads([&](int i) {
        m_component->RegisterServer(servers[i].get());
        m_component->RegisterGroup(groups[i].get());
    });
    EXPECT_EQ(Threads * PerThread, m_component->GetServerCount());
    EXPECT_EQ(Threads * PerThread, m_component->GetGroupCount());
    EXPECT_EQ(1, m_component->m_firstServers.load());
    EXPECT_EQ(1, m_component->m_firstGroups.load());
    EXPECT_EQ(1, m_module.GetLockCount()) << "the component locks the module once";
    EXPECT_TRUE(m_component->GetOwnChannel().IsConnected());
    // Index 7 falls to thread 1, so the check covers a server other than whichever one registered
    // first.
    EXPECT_EQ(1234u, servers[7]->m_timeout) << "every server gets the group default";

    // Within each step the group goes before its server.
    inThreads([&](int i) {
        m_component->UnregisterGroup(groups[i].get());
        m_component->UnregisterServer(servers[i].get());
    });
    EXPECT_EQ(0, m_component->GetServerCount());
    EXPECT_EQ(1, m_component->m_lastServers.load());
    EXPECT_EQ(1, m_component->m_lastGroups.load());
    EXPECT_EQ(0, m_module.GetLockCount());
    EXPECT_FALSE(m_component->GetOwnChannel().IsConnected());
    EXPECT_EQ(0, m_component->GetActiveLeafTotal());
    EXPECT_EQ(0, m_component->GetScannedLeafTotal());
    // An object that is no longer registered is rejected with CInvalidArgException rather than
    // ignored.
    EXPECT_THROW(m_component->UnregisterServer(servers[0].get()), CInvalidArgException);
    EXPECT_THROW(m_component->UnregisterGroup(groups[0].get()), CInvalidArgException);
    Stop();
}

// A client that releases another server object from inside its shutdown callback: the
// release needs the server-set lock on another thread.
class CReleasingSink : public CRecordingShutdownSink
{
public:
    // Records the reason, then unregisters another server on a second thread and joins it. If the
    // component still held its server-set lock while calling the sink, that thread would wait
    // forever, and so would this call. The test returning at all shows the calls go out after the
    // lock is left.
    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override
    {
        CRecordingShutdownSink::ShutdownRequest(szReason);
        std::thread release([this] {
            m_component->UnregisterServer(m_other);
            m_released = true;
        });
        release.join();
        return S_OK;
    }
    CQELComponent* m_component = nullptr;
    CAbstractServer* m_other = nullptr;
    std::atomic<bool> m_released{false};
};

// holding supplies the sink, going is unregistered from inside the callback, and releasing answers
// S_FALSE for its sinks, so the notification must pass over a server without an enumerator.
TEST_F(QELComponent, ShutdownRequestsGoOutAfterTheServerLockIsLeft)
{
    Start();
    CFakeServer holding(*m_component);
    CFakeServer going(*m_component);
    CFakeServer releasing(*m_component);
    releasing.m_inFinalRelease = true; // asked for its sinks, it has none to give
    CComObject<CReleasingSink>* sink = nullptr;
    CComPtr<CReleasingSink> holdSink = MakeComObject<CReleasingSink>(&sink);
    sink->m_component = m_component;
    sink->m_other = &going;
    holding.m_sinks.push_back(sink->GetUnknown());
    for (CFakeServer* server : {&holding, &going, &releasing})
        m_component->RegisterServer(server);

    // NotifyShutdown returns only after the sink's call and its joined thread, so m_released is
    // settled when checked.
    m_component->NotifyShutdown("Maintenance");
    EXPECT_TRUE(sink->m_released) << "the other thread's unregistration did not wait for the notification";
    EXPECT_EQ(std::vector<std::wstring>{L"Maintenance"}, sink->Reasons());
    // going was already unregistered by the sink's thread, and unregistering it again would throw,
    // so only the other two are removed.
    m_component->UnregisterServer(&releasing);
    m_component->UnregisterServer(&holding);
    Stop();
}

// Stop tells the server's sink once, with an empty reason, disconnects its clients, waits about
// five seconds for it to leave, then destroys it. The lower bound of 4.9 s shows the wait
// happened, and the upper bound shows it ended.
TEST_F(QELComponent, StopTakesDownALingeringServerAfterFiveSeconds)
{
    Start();
    CFakeServer lingering(*m_component);
    CComPtr<CRecordingShutdownSink> sink = MakeComObject<CRecordingShutdownSink>();
    lingering.m_sinks.push_back(CComPtr<IUnknown>(static_cast<IOPCShutdown*>(sink.Get())));
    // Taken after the sink exists, so a return to this value after Stop means the component gave
    // back its own module lock.
    const LONG sinkLocks = m_module.GetLockCount(); // the sink object holds its own
    m_component->RegisterServer(&lingering);
    const auto start = Clock::now();
    Stop();
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 4.9);
    EXPECT_LT(elapsed, 8.0);
    EXPECT_EQ(std::vector<std::wstring>{L""}, sink->Reasons()) << "told once";
    EXPECT_EQ(1, lingering.m_disconnects.load());
    EXPECT_EQ(1, lingering.m_destroys.load());
    EXPECT_EQ(0, m_component->GetServerCount());
    EXPECT_EQ(sinkLocks, m_module.GetLockCount());
}

// Adds and drops a reference; Release returns the count after the drop, which equals the count
// before the call.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// A client stuck in its shutdown callback: the call comes back only when released.
class CBlockingSink : public CRecordingShutdownSink
{
public:
    // Blocks on the event until the test or the watchdog sets it; m_returned turns true only after
    // that.
    STDMETHOD(ShutdownRequest)(LPCWSTR szReason) override
    {
        CRecordingShutdownSink::ShutdownRequest(szReason);
        WaitForSingleObject(m_release.Get(), INFINITE);
        m_returned = true;
        return S_OK;
    }
    // Manual reset and initially clear, so once set it stays set and both the sink and the
    // watchdog get past it.
    CKernelHandle m_release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> m_returned{false};
};

// Stop must finish within 12 s although the sink's call does not return during it, so the stop
// cannot wait on that call without bound.
TEST_F(QELComponent, AClientStuckInItsShutdownCallbackDoesNotHoldUpTheStop)
{
    Start();
    CFakeServer stuck(*m_component);
    CComObject<CBlockingSink>* sink = nullptr;
    CComPtr<CBlockingSink> holdSink = MakeComObject<CBlockingSink>(&sink);
    stuck.m_sinks.push_back(sink->GetUnknown());
    m_component->RegisterServer(&stuck);
    // The reference count while no call is in progress; the blocked call holds extra references
    // until it returns.
    const ULONG held = References(sink->GetUnknown());
    // Lets the call go long after the stop's bounds, so a stop that waits for it ends too.
    std::thread watchdog([&] { WaitForSingleObject(sink->m_release.Get(), 20000); SetEvent(sink->m_release.Get()); });
    const auto start = Clock::now();
    Stop();
    const double elapsed = SecondsSince(start);
    // Read before the event is set, so it shows only whether the call ended during the stop.
    const bool returnedDuringStop = sink->m_returned;
    SetEvent(sink->m_release.Get());
    watchdog.join();
    EXPECT_LT(elapsed, 12.0);
    EXPECT_FALSE(returnedDuringStop);
    EXPECT_EQ(std::vector<std::wstring>{L""}, sink->Reasons());
    EXPECT_EQ(1, stuck.m_destroys.load());
    // The call left behind still comes back, and its thread lets go of the sink.
    for (int i = 0; i < 500 && References(sink->GetUnknown()) != held; ++i)
        Sleep(10);
    EXPECT_TRUE(sink->m_returned);
    EXPECT_EQ(held, References(sink->GetUnknown()));
}

// A tick count the test sets; the reads made on one thread are counted, each before it
// takes the tick, so a read counted after the test set a tick returns that tick.
class CWatchedTickSource : public CFakeTimeSource
{
public:
    // Only reads on the thread in m_reader are counted, and the count goes up before the tick is
    // taken.
    DWORD ReadTickCount() override
    {
        if (GetCurrentThreadId() == m_reader.load())
            ++m_reads;
        return CFakeTimeSource::ReadTickCount();
    }

    std::atomic<DWORD> m_reader{0};
    std::atomic<int> m_reads{0};
};

TEST_F(QELComponent, TheUnloadWaitsForRunningCallsWithinItsBound)
{
    constexpr DWORD SyncTimeout = 100;
    // The unload waits for running calls up to the sync transaction timeout plus RunningCallGrace,
    // counted from the tick it reads at the start.
    constexpr DWORD Bound = SyncTimeout + RunningCallGrace;
    // The window spans the tick count's wrap.
    constexpr DWORD StartTick = 0xFFFFFF00;
    // Written before Start so the load picks up 100 ms.
    ASSERT_TRUE(m_settings.Key().WriteDWORD(SyncTransactionTimeoutValueName, SyncTimeout));
    struct Case
    {
        const char* what;
        bool callEnds; // within the bound; otherwise the clock reaches the bound
        size_t overruns;
    };
    const Case cases[] = {
        {"a call that ends", true, 0},
        {"a call that outlasts the bound", false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRecordingErrorSink reports;
        Start();
        CFakeServer busy(*m_component);
        m_component->RegisterServer(&busy);
        // One running call keeps the unload waiting until the call ends or the bound passes.
        busy.m_runningCalls = 1;
        CWatchedTickSource time;
        time.m_tick = StartTick;
        std::atomic<bool> unloaded{false};
        {
            CScopedTestClock clock(&time);
            std::thread unload([&] {
                // Stored inside the thread before the unload starts, so only the unload's own
                // readings are counted.
                time.m_reader = GetCurrentThreadId();
                m_component->UnloadConfiguration();
                unloaded = true;
            });
            // The start and a first look at the clock; then a look with 1 ms left.
            EXPECT_TRUE(WaitUntil([&] { return time.m_reads.load() >= 2; }));
            // One tick short of the bound, so the unload must still be waiting.
            time.m_tick = StartTick + Bound - 1;
            const int reads = time.m_reads.load();
            // Two more reads are needed because a read counted just before the snapshot may have
            // taken the old tick; the second one is sure to have seen the new tick.
            EXPECT_TRUE(WaitUntil([&] { return time.m_reads.load() >= reads + 2; }));
            // With 1 ms left, the unload has not finished and busy has not been destroyed.
            EXPECT_FALSE(unloaded.load());
            EXPECT_EQ(0, busy.m_destroys.load());
            // Either the call ends, which lets the wait succeed, or the clock reaches the bound
            // exactly, which must end the wait with one overrun report.
            if (c.callEnds)
                busy.m_runningCalls = 0;
            else
                time.m_tick = StartTick + Bound;
            unload.join();
        }
        // Only the overrun case leaves a report in the error sink.
        EXPECT_EQ(c.overruns, reports.GetSurvivedReports().size());
        EXPECT_EQ(1, busy.m_destroys.load()) << "the unload goes on";
        EXPECT_EQ(0, m_component->GetConfigState());
        busy.m_runningCalls = 0;
        Stop();
    }
}

// A response for a group of this component reaches it. One for a removed group's handle is dropped
// without error, and one for a group of another component throws.
TEST_F(QELComponent, ResponsesReachTheirGroupOrAreDropped)
{
    Start();
    CStubComponent other;
    CFakeGroup mine(m_component);
    CFakeGroup foreign(&other);
    CFakeGroup gone(m_component);
    // Kept before Remove, because the handle is what the dropped response names.
    const DWORD goneHandle = gone.GetServerHandle();
    gone.Remove();
    m_component->DeliverResponse(CIOResponse(1, 0, mine.GetServerHandle(), 7, S_OK));
    EXPECT_EQ(1u, mine.ResponseCount());
    EXPECT_NO_THROW(m_component->DeliverResponse(CIOResponse(1, 0, goneHandle, 7, S_OK)));
    EXPECT_THROW(m_component->DeliverResponse(CIOResponse(1, 0, foreign.GetServerHandle(), 7, S_OK)),
                 CInvalidArgException);
    CAbstractGroup* locked = nullptr;
    // LockGroup succeeding after the three deliveries, the throwing one included, shows that none
    // left a group map lock held; the group is unlocked right away.
    EXPECT_TRUE(CAbstractServer::LockGroup(mine.GetServerHandle(), locked)) << "no map lock stays held";
    CAbstractServer::UnlockGroup(locked);
    Stop();
}

// Lookups fail for names that are not registered exactly as given. Automatic names count up from
// @@1, one per call.
TEST_F(QELComponent, ChannelsAndSignalsAreLookedUpByExactName)
{
    Start();
    CAbstractDeviceChannel* channel = nullptr;
    EXPECT_FALSE(m_component->LookupChannel("$$component", channel));
    CQELSignal* signal = nullptr;
    EXPECT_FALSE(m_component->LookupSignal("none", signal));
    CQELLeaf leaf("Free");
    EXPECT_FALSE(m_component->FindValueProvider(&leaf, signal));
    EXPECT_STREQ("@@1", m_component->MakeAutomaticName());
    EXPECT_STREQ("@@2", m_component->MakeAutomaticName());
    // After Start the cache channel exists, so a second CreateChannels throws.
    EXPECT_THROW(m_component->CreateChannels(), CInvalidArgException) << "the cache channel exists";
    Stop();
}

// A lifecycle-only component whose worker a test can start on its own.
class CWorkerOnlyComponent : public CStubComponent
{
public:
    using CQELComponentBase::StartWorker;
};

// A component destroyed while holding channels and one deleted with its worker running each leave
// one survived report, in that order; GetReports stays empty.
TEST(QELComponentDestruction, BrokenRulesAreReportedToTheErrorSink)
{
    CRecordingErrorSink sink;
    {
        CTestComponent component;
        // Destroyed at the closing brace with its channels still created and no Stop.
        component.CreateChannels();
    }
    auto* lifecycle = new CWorkerOnlyComponent;
    ASSERT_TRUE(lifecycle->StartWorker());
    delete lifecycle;
    const auto survived = sink.GetSurvivedReports();
    ASSERT_EQ(2u, survived.size());
    EXPECT_NE(std::string::npos, survived[0].second.find("with its channels"));
    EXPECT_NE(std::string::npos, survived[1].second.find("worker running"));
    EXPECT_TRUE(sink.GetReports().empty()) << "the worker was stopped before it went";
}
} // namespace
