// The server object in process on the fixed test tree: adding, naming, finding and
// removing groups, the status, the error texts, cloning, and reads through its
// IO-completion thread, also while another group of it is being removed.
#include "opcserver/objects/QELServer.h"

#include "opcserver/base/OPCErrorTexts.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "opcserver/runtime/QELModule.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/objects/ServerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class QELServer : public ServerFixture<CGroupTestComponent>
{
protected:
    struct CAdded
    {
        HRESULT hr = E_FAIL;
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        CComPtr<IOPCItemMgt> group;
    };
    CAdded Add(IOPCServer* server, LPCWSTR name, DWORD rate = 1000, FLOAT* deadband = nullptr,
               REFIID riid = IID_IOPCItemMgt, BOOL active = TRUE)
    {
        CAdded added;
        IUnknown* unknown = nullptr;
        added.hr = server->AddGroup(name, active, rate, 5, nullptr, deadband, 0x409, &added.handle, &added.revised, riid,
                                    &unknown);
        if (unknown != nullptr)
        {
            unknown->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&added.group));
            unknown->Release();
        }
        return added;
    }
    DWORD GroupCount(IOPCServer* server)
    {
        OPCSERVERSTATUS* status = nullptr;
        EXPECT_EQ(S_OK, server->GetStatus(&status));
        const DWORD count = status->dwGroupCount;
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
        return count;
    }
    static std::wstring NameOf(IUnknown* group)
    {
        CComPtr<IOPCGroupStateMgt> state;
        group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state));
        DWORD rate = 0, lcid = 0;
        BOOL active = FALSE;
        LPWSTR name = nullptr;
        LONG bias = 0;
        FLOAT deadband = 0;
        OPCHANDLE client = 0, server = 0;
        state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server);
        std::wstring result = name != nullptr ? name : L"";
        CoTaskMemFree(name);
        return result;
    }
    static std::vector<OPCHANDLE> AddItems(IOPCItemMgt* group, const std::vector<std::wstring>& ids)
    {
        std::vector<OPCITEMDEF> definitions(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            definitions[i] = OPCITEMDEF{};
            definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            definitions[i].bActive = TRUE;
            definitions[i].hClient = static_cast<OPCHANDLE>(200 + i);
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        group->AddItems(static_cast<DWORD>(ids.size()), definitions.data(), &results, &errors);
        std::vector<OPCHANDLE> handles;
        for (size_t i = 0; i < ids.size(); ++i)
            handles.push_back(results[i].hServer);
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return handles;
    }
    static HRESULT ReadDevice(IOPCItemMgt* group, std::vector<OPCHANDLE> handles, std::vector<HRESULT>* itemErrors = nullptr)
    {
        CComPtr<IOPCSyncIO> io;
        group->QueryInterface(IID_IOPCSyncIO, reinterpret_cast<void**>(&io));
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = io->Read(OPC_DS_DEVICE, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
        for (size_t i = 0; SUCCEEDED(hr) && i < handles.size(); ++i)
        {
            if (itemErrors != nullptr)
                itemErrors->push_back(errors[i]);
            VariantClear(&states[i].vDataValue);
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return hr;
    }
};

TEST_F(QELServer, AddGroupRatesDeadbandsAndInterfaces)
{
    struct Rate
    {
        DWORD requested;
        DWORD revised;
        HRESULT expected;
    };
    for (const Rate& c : {Rate{0, 50, OPC_S_UNSUPPORTEDRATE}, Rate{3, 5, OPC_S_UNSUPPORTEDRATE}, Rate{5, 5, S_OK},
                          Rate{1000, 1000, S_OK}, Rate{0xFFFFFFFF, 0xFFFFFFFF, S_OK}})
    {
        const CAdded added = Add(m_server, nullptr, c.requested);
        EXPECT_EQ(c.expected, added.hr);
        EXPECT_EQ(c.revised, added.revised);
        EXPECT_NE(0u, added.handle);
    }
    EXPECT_EQ(5u, GroupCount(m_server));
    for (FLOAT deadband : {100.5f, -0.1f, std::nanf("")})
    {
        const CAdded added = Add(m_server, L"refused", 1000, &deadband);
        EXPECT_EQ(E_INVALIDARG, added.hr);
        EXPECT_EQ(nullptr, added.group.Get());
    }
    FLOAT full = 100.0f;
    EXPECT_EQ(S_OK, Add(m_server, L"full deadband", 1000, &full).hr);
    const CAdded wrong = Add(m_server, L"wrong interface", 1000, nullptr, IID_IDataObject);
    EXPECT_EQ(E_NOINTERFACE, wrong.hr);
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(wrong.handle, TRUE));
    EXPECT_EQ(6u, GroupCount(m_server)) << "no trace of the refused groups";
}

TEST_F(QELServer, GroupNames)
{
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewServer(&raw);
    const std::string serverName(raw->GetServerName());
    const std::wstring prefix = L"@@" + std::wstring(serverName.begin(), serverName.end()) + L"\\";
    EXPECT_EQ(S_OK, Add(server, L"a").hr);
    EXPECT_EQ(OPC_E_DUPLICATENAME, Add(server, L"a").hr);
    const CAdded upper = Add(server, L"A");
    EXPECT_EQ(S_OK, upper.hr);
    const CAdded first = Add(server, nullptr);
    const CAdded second = Add(server, L"");
    EXPECT_EQ(prefix + L"1", NameOf(first.group));
    EXPECT_EQ(prefix + L"2", NameOf(second.group));

    CComPtr<IOPCGroupStateMgt> state;
    upper.group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state));
    EXPECT_EQ(OPC_E_DUPLICATENAME, state->SetName(L"a"));
    EXPECT_EQ(S_OK, state->SetName(L"renamed"));

    struct Lookup
    {
        std::wstring name;
        HRESULT expected;
    };
    ASSERT_EQ(S_OK, server->RemoveGroup(second.handle, TRUE));
    for (const Lookup& c : {Lookup{L"a", S_OK}, Lookup{L"renamed", S_OK}, Lookup{L"A", E_INVALIDARG},
                            Lookup{L"unknown", E_INVALIDARG}, Lookup{prefix + L"2", E_INVALIDARG},
                            Lookup{prefix + L"0", E_INVALIDARG}})
    {
        SCOPED_TRACE(std::string(CString(c.name.c_str())));
        IUnknown* found = nullptr;
        EXPECT_EQ(c.expected, server->GetGroupByName(c.name.c_str(), IID_IOPCItemMgt, &found));
        if (found != nullptr)
            found->Release();
    }
}

TEST_F(QELServer, StatusCountsRemoveGroupAndErrorTexts)
{
    EXPECT_EQ(0u, GroupCount(m_server)) << "the private group does not count";
    CAdded held = Add(m_server, L"held");
    const CAdded forced = Add(m_server, L"forced");
    EXPECT_EQ(2u, GroupCount(m_server));
    EXPECT_EQ(OPC_S_INUSE, m_server->RemoveGroup(held.handle, FALSE));
    EXPECT_EQ(1u, GroupCount(m_server));
    CComPtr<IOPCGroupStateMgt2> state;
    held.group->QueryInterface(IID_IOPCGroupStateMgt2, reinterpret_cast<void**>(&state));
    DWORD keepAlive = 1;
    EXPECT_EQ(S_OK, state->GetKeepAlive(&keepAlive));
    EXPECT_EQ(E_FAIL, state->SetName(L"x"));
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(held.handle, FALSE));
    const OPCHANDLE forcedHandle = forced.handle;
    EXPECT_EQ(S_OK, m_server->RemoveGroup(forcedHandle, TRUE));
    EXPECT_EQ(0u, GroupCount(m_server));
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(0x7654321, TRUE));

    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> other = NewServer(&raw);
    const CAdded foreign = Add(other, L"foreign");
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(foreign.handle, TRUE)) << "another client's group";
    EXPECT_EQ(OPC_E_INVALIDHANDLE, other->RemoveGroup(raw->GetPrivateGroup()->GetServerHandle(), TRUE));
    EXPECT_EQ(1u, GroupCount(other));

    for (HRESULT code : {QELErrorTransactionTimeout, QELErrorLeafNotAddable})
    {
        for (LCID locale : {LCID(LOCALE_SYSTEM_DEFAULT), LCID(0x409), LCID(0x407), LCID(0)})
        {
            LPWSTR text = nullptr;
            ASSERT_EQ(S_OK, m_server->GetErrorString(code, locale, &text));
            EXPECT_EQ(code == QELErrorTransactionTimeout ? std::wstring(L"QELCore: The transaction timed out.")
                                                         : std::wstring(L"QELCore: Leaf is not addable."),
                      text);
            CoTaskMemFree(text);
        }
    }
}

TEST_F(QELServer, CloneGroupCopiesStateAndItemsInactive)
{
    CAdded source = Add(m_server, L"source", 250);
    const std::vector<OPCHANDLE> handles = AddItems(source.group, {L"I4", L"Text", L"Analog"});
    CComPtr<IOPCGroupStateMgt> state;
    source.group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state));
    IUnknown* cloned = nullptr;
    ASSERT_EQ(S_OK, state->CloneGroup(L"clone", IID_IOPCItemMgt, &cloned));
    CComPtr<IOPCItemMgt> clone;
    clone.Attach(static_cast<IOPCItemMgt*>(cloned));
    CComPtr<IOPCGroupStateMgt> cloneState;
    clone->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&cloneState));
    DWORD rate = 0, lcid = 0;
    BOOL active = TRUE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0, server = 0;
    ASSERT_EQ(S_OK, cloneState->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server));
    CoTaskMemFree(name);
    EXPECT_FALSE(active);
    EXPECT_EQ(250u, rate);
    EXPECT_EQ(0x409u, lcid);
    EXPECT_EQ(2u, GroupCount(m_server));
    CComObject<CQELGroup>* group = nullptr;
    {
        CQELGroup* found = nullptr;
        CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
        ASSERT_TRUE(raw->LockOwnGroup(server, found));
        group = static_cast<CComObject<CQELGroup>*>(found);
        CAbstractGroup* locked = found;
        CAbstractServer::UnlockGroup(locked);
    }
    EXPECT_EQ(3, group->GetItemCount());

    IUnknown* refused = nullptr;
    EXPECT_EQ(OPC_E_DUPLICATENAME, state->CloneGroup(L"clone", IID_IOPCItemMgt, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(2u, GroupCount(m_server)) << "a refused clone leaves no group";
    (void)handles;
}

TEST_F(QELServer, ReadsThroughTheIOCompletionThreadAreNotHeldUpByARemovalWaitingOnASlowGroup)
{
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    raw->SetSyncTransactionTimeout(10000);
    const CAdded stuck = Add(m_server, L"stuck");
    const CAdded other = Add(m_server, L"other");
    const OPCHANDLE slow = AddItems(stuck.group, {L"Slow"})[0];
    const OPCHANDLE fast = AddItems(other.group, {L"I4"})[0];
    std::vector<HRESULT> errors;
    ASSERT_EQ(S_OK, ReadDevice(other.group, {fast}, &errors));
    EXPECT_EQ(S_OK, errors[0]);

    std::vector<HRESULT> slowErrors;
    std::thread reading([&] { ReadDevice(stuck.group, {slow}, &slowErrors); });
    Sleep(100); // the slow read holds its group's lock now
    std::atomic<bool> removed{false};
    std::thread removing([&] {
        m_server->RemoveGroup(stuck.handle, TRUE);
        removed = true;
    });
    Sleep(100);
    const auto start = Clock::now();
    errors.clear();
    EXPECT_EQ(S_OK, ReadDevice(other.group, {fast}, &errors));
    EXPECT_LT(SecondsSince(start), 1.0) << "the removal waits without the group-handle map's lock";
    EXPECT_FALSE(removed.load());
    const auto opened = Clock::now();
    m_component->m_slow->Open();
    reading.join();
    EXPECT_LT(SecondsSince(opened), 1.0) << "the slow read ends with its answer, not its time-out";
    removing.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(std::vector<HRESULT>{S_OK}, slowErrors);
    EXPECT_EQ(1u, GroupCount(m_server));
}
}

namespace
{
TEST_F(QELServer, GroupEnumeratorScopesPositionsAndClones)
{
    IUnknown* out = nullptr;
    EXPECT_EQ(S_FALSE, m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, &out));
    EXPECT_EQ(nullptr, out) << "the private group is not listed";
    std::vector<CAdded> groups;
    for (LPCWSTR name : {L"g1", L"g2", L"g3"})
        groups.push_back(Add(m_server, name));
    struct Scope
    {
        DWORD scope;
        REFIID iid;
        HRESULT expected;
    };
    for (const Scope& c : {Scope{0, IID_IEnumUnknown, E_INVALIDARG}, Scope{7, IID_IEnumUnknown, E_INVALIDARG},
                           Scope{2, IID_IEnumUnknown, S_FALSE}, Scope{5, IID_IEnumString, S_FALSE},
                           Scope{1, IID_IOPCItemMgt, E_NOINTERFACE}})
    {
        out = nullptr;
        EXPECT_EQ(c.expected, m_server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(c.scope), c.iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    for (DWORD scope : {1u, 3u, 4u, 6u})
    {
        SCOPED_TRACE(scope);
        CComPtr<IEnumString> names;
        ASSERT_EQ(S_OK, m_server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(scope), IID_IEnumString,
                                                         reinterpret_cast<IUnknown**>(&names)));
        LPOLESTR fetched[4] = {};
        ULONG count = 0;
        EXPECT_EQ(S_FALSE, names->Next(4, fetched, &count));
        EXPECT_EQ(3u, count);
        std::vector<std::wstring> listed;
        for (ULONG i = 0; i < count; ++i)
        {
            listed.push_back(fetched[i]);
            CoTaskMemFree(fetched[i]);
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ((std::vector<std::wstring>{L"g1", L"g2", L"g3"}), listed);
    }

    CComPtr<IEnumUnknown> unknowns;
    ASSERT_EQ(S_OK, m_server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, reinterpret_cast<IUnknown**>(&unknowns)));
    CComPtr<IEnumString> names;
    ASSERT_EQ(S_OK, unknowns->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&names)));
    LPOLESTR name = nullptr;
    ULONG count = 0;
    ASSERT_EQ(S_OK, names->Next(1, &name, &count));
    CoTaskMemFree(name);
    CComPtr<IEnumUnknown> clone;
    ASSERT_EQ(S_OK, unknowns->Clone(&clone));
    IUnknown* fetched[2] = {nullptr, nullptr};
    EXPECT_EQ(S_OK, unknowns->Next(2, fetched, &count)) << "the string view moved the shared position";
    EXPECT_EQ(2u, count);
    for (IUnknown*& group : fetched)
        group->Release();
    fetched[1] = nullptr;
    EXPECT_EQ(S_FALSE, unknowns->Next(2, fetched, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(S_OK, clone->Next(1, fetched, &count)) << "the clone kept its own position";
    fetched[0]->Release();
    EXPECT_EQ(E_UNEXPECTED, unknowns->Clone(nullptr));
    EXPECT_EQ(E_INVALIDARG, names->Clone(nullptr));

    // A group removed after the snapshot is passed over.
    ASSERT_EQ(S_OK, clone->Reset());
    ASSERT_EQ(S_OK, m_server->RemoveGroup(groups[0].handle, TRUE));
    IUnknown* rest[3] = {};
    EXPECT_EQ(S_FALSE, clone->Next(3, rest, &count));
    EXPECT_EQ(2u, count);
    for (ULONG i = 0; i < count; ++i)
        rest[i]->Release();
}
}

namespace
{
template <class Map>
int CountOf(Map& map)
{
    CSynCriticalSectionLock lock(&map.GetLock());
    return static_cast<int>(map.GetCount());
}

TEST_F(QELServer, EightClientThreadsEndBoundedAndLeaveTheMapsEmpty)
{
    auto counts = [] {
        return std::vector<int>{CountOf(GetGroupHandleMap()), CountOf(GetItemHandleMap()),
                                CountOf(GetTransactionHandleMap())};
    };
    const std::vector<int> before = counts();
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> second = NewServer(&raw);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // Each client thread holds its own reference, as a proxy would.
        CComPtr<IOPCServer> client(t % 2 == 0 ? m_server.Get() : second.Get());
        threads.emplace_back([&, t, client] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IOPCServer* server = client.Get();
            for (int n = 0; n < 10; ++n)
            {
                const std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(n);
                CAdded added = Add(server, name.c_str(), 100);
                if (FAILED(added.hr) || !added.group)
                {
                    ++failures;
                    continue;
                }
                const std::vector<OPCHANDLE> handles = AddItems(added.group, {L"I4", L"Counter"});
                if (FAILED(ReadDevice(added.group, handles)))
                    ++failures;
                CComPtr<IOPCGroupStateMgt> state;
                added.group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state));
                state->SetName((name + L"r").c_str());
                IUnknown* clone = nullptr;
                if (SUCCEEDED(state->CloneGroup(nullptr, IID_IOPCItemMgt, &clone)) && clone != nullptr)
                {
                    ReadDevice(static_cast<IOPCItemMgt*>(clone), {0});
                    clone->Release();
                }
                server->RemoveGroup(added.handle, n % 2 == 0);
            }
            CoUninitialize();
        });
    }
    Sleep(200);
    second.Release(); // its last reference goes with the last of its threads
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LT(SecondsSince(start), 60.0);
    EXPECT_EQ(0, failures.load());
    m_server.Release();
    EXPECT_EQ(before[0] - 1, counts()[0]) << "only the fixture server's private group is gone";
    EXPECT_EQ(before[1], counts()[1]);
    EXPECT_EQ(before[2], counts()[2]);
}
}
