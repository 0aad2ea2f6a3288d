// The server object's callback threads in process: which group falls due first, data
// changes fired at the groups' rates, a group step that raises does not stop the
// others, a client that releases the server inside a callback does not deadlock, and an
// asynchronous read whose conversion raises still completes.
#include "opcserver/objects/QELServer.h"

#include "foundation/time/TickClock.h"
#include "opcserver/objects/PeriodicCallbackThread.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/objects/RecordingDataSink.h"
#include "tests/opcserver/runtime/StartedComponentFixture.h"
#include "tests/support/FakeTimeSource.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace
{
// Raises in its conversion while told to, so a group's data-change step breaks.
class CRaisingLeaf : public CQELLeaf
{
public:
    using CQELLeaf::CQELLeaf;
    void ConvertToRequestedType(VARTYPE type, CVTQ& vtq, HRESULT& result) override
    {
        if (m_raise)
            throw std::runtime_error("conversion broke");
        CQELLeaf::ConvertToRequestedType(type, vtq, result);
    }
    std::atomic<bool> m_raise{false};
};

class CCallbackTestComponent : public CGroupTestComponent
{
public:
    bool ReadConfigurationFile(CString path) override
    {
        CGroupTestComponent::ReadConfigurationFile(path);
        m_raising = new CRaisingLeaf("Raising");
        m_raising->SetCanonicalDataType(VT_I4);
        GetRoot()->AddLeaf(m_raising);
        m_raising->UpdateCache(GetTickCount64Plus(), CVTQ(CComVariant(1L), FILETIME{1, 0}, 0xC0), S_OK);
        return true;
    }
    CRaisingLeaf* m_raising = nullptr;
};

// A periodic-callback thread that fires nothing, so a test can look at due groups.
class CIdlePeriodicThread : public CPeriodicCallbackThread
{
public:
    using CPeriodicCallbackThread::CPeriodicCallbackThread;

protected:
    void DoWork() override { Sleep(20); }
};

class CIdleCallbackServer : public CQELServer
{
protected:
    CPeriodicCallbackThread* CreatePeriodicCallbackThread() override { return new CIdlePeriodicThread(this); }
};

class QELServerCallbacks : public StartedComponentFixture<CCallbackTestComponent>
{
protected:
    void TearDown() override
    {
        m_component->m_slow->Open();
        StartedComponentFixture::TearDown();
        m_component->SetModule(nullptr);
    }

    template <class Server = CQELServer>
    CComPtr<IOPCServer> NewServer()
    {
        CComObject<Server>* server = nullptr;
        EXPECT_EQ(S_OK, CComObject<Server>::CreateInstance(&server));
        return CComPtr<IOPCServer>(static_cast<IOPCServer*>(server));
    }
    // An active group with the items, a sink advised; the group's IOPCItemMgt.
    static CComPtr<IOPCItemMgt> AddGroup(IOPCServer* server, LPCWSTR name, DWORD rate,
                                         const std::vector<std::wstring>& ids, IUnknown* sink,
                                         std::vector<OPCHANDLE>* handles = nullptr)
    {
        OPCHANDLE serverHandle = 0;
        DWORD revised = 0;
        CComPtr<IOPCItemMgt> group;
        EXPECT_EQ(S_OK, server->AddGroup(name, TRUE, rate, 1, nullptr, nullptr, 0x409, &serverHandle, &revised,
                                         IID_IOPCItemMgt, reinterpret_cast<IUnknown**>(&group)));
        std::vector<OPCITEMDEF> definitions(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            definitions[i] = OPCITEMDEF{};
            definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            definitions[i].bActive = TRUE;
            definitions[i].hClient = static_cast<OPCHANDLE>(i + 1);
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors);
        for (size_t i = 0; handles != nullptr && i < ids.size(); ++i)
            handles->push_back(results[i].hServer);
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        if (sink != nullptr)
        {
            CComPtr<IConnectionPointContainer> container;
            group->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
            CComPtr<IConnectionPoint> point;
            container->FindConnectionPoint(IID_IOPCDataCallback, &point);
            DWORD cookie = 0;
            EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
        }
        return group;
    }
    static void SetLeaf(CQELLeaf* leaf, LONG value)
    {
        leaf->UpdateCache(GetTickCount64Plus(), CVTQ(CComVariant(value), FILETIME{9, 0}, 0xC0), S_OK);
    }

};

TEST_F(QELServerCallbacks, FindDueGroupTakesTheEarliestAtOrBeforeNowAndDataChangeFirst)
{
    // The fake tick source is installed and the process clock restarted so every due time below is
    // read against ticks the test sets, starting at 500000.
    CFakeTimeSource time;
    time.m_tick = 500000;
    CScopedTimeSource scope(&time);
    CTickClock::GetProcessClock().Restart();
    {
        CComPtr<IOPCServer> server = NewServer<CIdleCallbackServer>();
        CQELServer* raw = static_cast<CQELServer*>(server.Get());
        CComPtr<IUnknown> held;
        CQELGroup* found = nullptr;
        // Only the server's private group exists yet, and it is reported as not due.
        EXPECT_EQ(CQELServer::DueNone, raw->FindDueGroup(held, found)); // the private group is never due

        CComPtr<IOPCItemMgt> first = AddGroup(server, L"First", 80, {L"I4"}, nullptr);
        CComPtr<IOPCGroupStateMgt2> state;
        first->QueryInterface(IID_IOPCGroupStateMgt2, reinterpret_cast<void**>(&state));
        DWORD revised = 0;
        // A keep-alive of 100 ticks puts the keep-alive due time at 500000 + 100 = 500100.
        EXPECT_EQ(S_OK, state->SetKeepAlive(100, &revised));
        // The group's first check falls due 20 ticks after it was added, not a full 80-tick update
        // rate later.
        EXPECT_EQ(500000 + 20, raw->GetEarliestDueTime());
        time.m_tick = 500019;
        EXPECT_EQ(CQELServer::DueNone, raw->FindDueGroup(held, found)); // not yet
        time.m_tick = 500020;
        // A due time equal to the current tick counts as due, since 500020 is not after 500020.
        EXPECT_EQ(CQELServer::DueDataChange, raw->FindDueGroup(held, found)); // due at now counts
        found->RunDataChangeCallback(); // no sink: nothing sent, the keep-alive stays
        // The next check is 500020 + 80 = 500100, which falls on the same tick as the keep-alive.
        EXPECT_EQ(500100, raw->GetEarliestDueTime());
        // Check and keep-alive both due at 500100: the check first, the keep-alive next.
        time.m_tick = 500100;
        EXPECT_EQ(CQELServer::DueDataChange, raw->FindDueGroup(held, found));
        // FindDueGroup hands back a reference in held to the group it points found at, so found
        // stays valid while its callback runs.
        EXPECT_TRUE(held);
        found->RunDataChangeCallback();
        EXPECT_EQ(CQELServer::DueKeepAlive, raw->FindDueGroup(held, found));
        found->RunKeepAliveCallback();
        EXPECT_EQ(CQELServer::DueNone, raw->FindDueGroup(held, found));
        // With both run at 500100, the next check is 500100 + 80 = 500180, now the earliest due
        // time.
        EXPECT_EQ(500180, raw->GetEarliestDueTime());
        // The held reference and the interfaces go before the scope ends, so the group is released
        // while the fake time source is still installed.
        held.Release();
        state.Release();
        first.Release();
    }
    // The clock is restarted once the fake source's scope has closed, so later tests do not count
    // from the fake ticks.
    CTickClock::GetProcessClock().Restart();
}

TEST_F(QELServerCallbacks, AGroupWhoseStepRaisesHoldsBackNoOtherGroup)
{
    CComPtr<IOPCServer> server = NewServer();
    CRecordingDataSink broken, healthy;
    // Raising is switched on before the groups exist, so every data-change step of the Raising
    // group throws from the start.
    m_component->m_raising->m_raise = true;
    CComPtr<IOPCItemMgt> raising = AddGroup(server, L"Raising", 50, {L"Raising"}, &broken);
    CComPtr<IOPCItemMgt> other = AddGroup(server, L"Healthy", 50, {L"I4"}, &healthy);
    // The healthy group gets its initial callback and then one more after each value change, on
    // its 50-tick rate, while the other group keeps throwing.
    ASSERT_TRUE(healthy.WaitFor(1));
    SetLeaf(m_component->m_i4, 1000);
    ASSERT_TRUE(healthy.WaitFor(2));
    SetLeaf(m_component->m_i4, 1001);
    ASSERT_TRUE(healthy.WaitFor(3));
    EXPECT_EQ(0u, broken.Count());
    // The thread is still there for the group that broke.
    m_component->m_raising->m_raise = false;
    // Once conversion stops throwing, the broken group's first callback arrives, so its schedule
    // survived the earlier exceptions.
    EXPECT_TRUE(broken.WaitFor(1));
    raising.Release();
    other.Release();
    server.Release();
}

TEST_F(QELServerCallbacks, AClientReleasingTheServerInsideACallbackDoesNotWaitForItself)
{
    // The first round releases the server from OnDataChange, the second from OnReadComplete.
    for (const bool inRead : {false, true})
    {
        CComPtr<IOPCServer> server = NewServer();
        CRecordingDataSink sink;
        std::atomic<bool> released{false};
        std::atomic<bool> releasing{false};
        auto releaseServer = [&] {
            // The exchange lets only the first callback release, so a second data change or a read
            // completion after it does nothing.
            if (releasing.exchange(true))
                return;
            // The last client reference goes away on the server's own callback thread; if teardown
            // waited for that thread to finish, the loop below would time out.
            server.Release();
            released = true;
        };
        if (inRead)
            sink.m_onReadComplete = releaseServer;
        else
            sink.m_onDataChange = releaseServer;
        std::vector<OPCHANDLE> handles;
        CComPtr<IOPCItemMgt> group = AddGroup(server, L"Releasing", 50, {L"I4"}, &sink, &handles);
        if (inRead)
        {
            CComPtr<IOPCAsyncIO2> io;
            group->QueryInterface(IID_IOPCAsyncIO2, reinterpret_cast<void**>(&io));
            // The data change may come first; the read is still completed on the other thread.
            DWORD cancel = 0;
            HRESULT* errors = nullptr;
            sink.m_onDataChange = nullptr;
            // An asynchronous read of the one item with transaction ID 1; its completion triggers
            // the release in the second round.
            EXPECT_EQ(S_OK, io->Read(1, handles.data(), 1, &cancel, &errors));
            CoTaskMemFree(errors);
        }
        const auto start = std::chrono::steady_clock::now();
        // Polls every 5 ms for up to 5 seconds, so a deadlock turns into a failed expectation
        // rather than a hung test.
        while (!released && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            Sleep(5);
        EXPECT_TRUE(released) << (inRead ? "OnReadComplete" : "OnDataChange");
        group.Release();
        Sleep(100);
    }
    // The component serves the next client as before.
    CComPtr<IOPCServer> next = NewServer();
    CRecordingDataSink sink;
    CComPtr<IOPCItemMgt> group = AddGroup(next, L"Next", 50, {L"I4"}, &sink);
    EXPECT_TRUE(sink.WaitFor(1));
    group.Release();
    next.Release();
}

TEST_F(QELServerCallbacks, AnAsyncReadWhoseConversionRaisesFailsThatItemAlone)
{
    // The idle server sends no data changes, so the read completion is the sink's first call; the
    // 1000 rate keeps it that way.
    CComPtr<IOPCServer> server = NewServer<CIdleCallbackServer>();
    CRecordingDataSink sink;
    std::vector<OPCHANDLE> handles;
    CComPtr<IOPCItemMgt> group = AddGroup(server, L"Raising", 1000, {L"Raising", L"I4"}, &sink, &handles);
    ASSERT_EQ(2u, handles.size());
    // The transaction count before the read; it must be the same after, showing the read's
    // transaction was removed although conversion threw.
    const INT_PTR transactions = GetTransactionHandleMap().GetCount();
    m_component->m_raising->m_raise = true;
    CComPtr<IOPCAsyncIO2> io;
    ASSERT_EQ(S_OK, group->QueryInterface(IID_IOPCAsyncIO2, reinterpret_cast<void**>(&io)));
    DWORD cancel = 0;
    HRESULT* errors = nullptr;
    ASSERT_EQ(S_OK, io->Read(2, handles.data(), 31, &cancel, &errors));
    CoTaskMemFree(errors);

    // The client is told: the raising item failed, the other one came.
    ASSERT_TRUE(sink.WaitFor(1));
    const CRecordedCallback read = sink.Calls()[0];
    EXPECT_EQ("read", read.method);
    EXPECT_EQ(31u, read.transactionID);
    // S_FALSE because one of the two items failed.
    EXPECT_EQ(S_FALSE, read.masterError);
    EXPECT_EQ(S_FALSE, read.masterQuality);
    EXPECT_EQ((std::vector<OPCHANDLE>{1, 2}), read.clientHandles);
    // The failed item has quality 0; the other keeps the 0xC0 quality from its cache.
    EXPECT_EQ((std::vector<WORD>{0, 0xC0}), read.qualities);
    EXPECT_EQ((std::vector<HRESULT>{E_FAIL, S_OK}), read.errors);
    EXPECT_EQ(TreeValue, read.values[1].lVal);
    EXPECT_EQ(transactions, GetTransactionHandleMap().GetCount());
    m_component->m_raising->m_raise = false;

    // A removal walks the transaction map; nothing of this group is left in it.
    CComPtr<IOPCGroupStateMgt> state;
    ASSERT_EQ(S_OK, group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state)));
    DWORD rate = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    DWORD lcid = 0;
    OPCHANDLE clientHandle = 0;
    OPCHANDLE serverHandle = 0;
    // The state is fetched only for the group's server handle, which RemoveGroup needs.
    ASSERT_EQ(S_OK, state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &clientHandle, &serverHandle));
    CoTaskMemFree(name);
    state.Release();
    io.Release();
    group.Release();
    EXPECT_EQ(S_OK, server->RemoveGroup(serverHandle, FALSE));
    server.Release();
}
}
