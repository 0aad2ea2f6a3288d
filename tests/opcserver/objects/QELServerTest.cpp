// The server object in process on the fixed test tree: adding, naming, finding and
// removing groups, the status, the error texts, cloning, and reads through its
// IO-completion thread, also while another group of it is being removed; what reaches
// a server that is going (its last release, the component's unload) and races of
// client threads on one group.
#include "opcserver/objects/QELServer.h"

#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/sync/SynEvent.h"
#include "opcserver/runtime/QELModule.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/objects/GroupTestSupport.h"
#include "tests/opcserver/objects/ServerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock, in seconds as a double, so time limits can be compared
// directly.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts under the map's own lock, because other threads and servers add and remove entries at the
// same time.
template <class Map>
int CountOf(Map& map)
{
    CSynCriticalSectionLock lock(&map.GetLock());
    return static_cast<int>(map.GetCount());
}

// The test tree's component, whose first group can be refused.
class CServerTestComponent : public CGroupTestComponent
{
public:
    // When m_refuseFirstGroup is set, throws before the base handler runs, so the server's
    // registration of that group fails.
    void OnFirstGroupAdded() override
    {
        if (m_refuseFirstGroup)
            ThrowInvalidArgException();
        CGroupTestComponent::OnFirstGroupAdded();
    }
    // Atomic because the server's threads may read it while the test sets it.
    std::atomic<bool> m_refuseFirstGroup{false};
};

// A server object with hooks inside its own steps.
class CHookedServer : public CQELServer
{
public:
    CHookedServer() { EnsureArgument(m_disconnected.Create(TRUE, FALSE)); }
    // Runs the test's hook before the base handling, on whichever thread moved the due time.
    void OnGroupKeepAliveDueChanged(CQELGroup* group) override
    {
        if (m_onKeepAliveDueChanged)
            m_onKeepAliveDueChanged();
        CQELServer::OnGroupKeepAliveDueChanged(group);
    }
    // The event is set only after the base DisconnectClients returns, so a waiter knows the
    // cut-off is complete.
    void DisconnectClients() override
    {
        CQELServer::DisconnectClients();
        m_disconnected.Set();
    }

    std::function<void()> m_onKeepAliveDueChanged;
    // Set once the clients have been cut off.
    CSynEvent m_disconnected;
};

class QELServer : public ServerFixture<CServerTestComponent>
{
protected:
    struct CAdded
    {
        HRESULT hr = E_FAIL;
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        CComPtr<IOPCItemMgt> group;
    };
    // Calls AddGroup with client handle 5, no time bias, LCID 0x409, and the given rate, deadband
    // and interface. Whatever object comes back is queried again as IOPCItemMgt. If AddGroup hands
    // back nothing, the group stays null.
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
    // Frees the vendor string and the status block the server allocated. Only the group count is
    // returned.
    DWORD GroupCount(IOPCServer* server)
    {
        OPCSERVERSTATUS* status = nullptr;
        EXPECT_EQ(S_OK, server->GetStatus(&status));
        const DWORD count = status->dwGroupCount;
        CoTaskMemFree(status->szVendorInfo);
        CoTaskMemFree(status);
        return count;
    }
    // Only the name is wanted; the other out parameters are required by GetState.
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
    // Client handles are 200 plus the index. An item with no entry in types requests VT_EMPTY.
    // Server handles are returned in the order of ids.
    static std::vector<OPCHANDLE> AddItems(IOPCItemMgt* group, const std::vector<std::wstring>& ids,
                                           const std::vector<VARTYPE>& types = {})
    {
        std::vector<OPCITEMDEF> definitions(ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            definitions[i] = OPCITEMDEF{};
            definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
            definitions[i].bActive = TRUE;
            definitions[i].hClient = static_cast<OPCHANDLE>(200 + i);
            definitions[i].vtRequestedDataType = i < types.size() ? types[i] : static_cast<VARTYPE>(VT_EMPTY);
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
    // A synchronous device read. Per-item errors are appended only when a vector is given, and
    // values are cleared only when the call succeeded.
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
    // Equality ignores the server handle, so a source group and its clone compare equal although
    // their handles differ; ordering is by item ID alone.
    struct CItemDefinition
    {
        std::wstring id;
        OPCHANDLE client = 0;
        VARTYPE requested = VT_EMPTY;
        BOOL active = FALSE;
        OPCHANDLE server = 0;
        bool operator<(const CItemDefinition& other) const { return id < other.id; }
        bool operator==(const CItemDefinition& other) const
        {
            return id == other.id && client == other.client && requested == other.requested && active == other.active;
        }
        friend void PrintTo(const CItemDefinition& item, std::ostream* out)
        {
            *out << std::string(CString(item.id.c_str())) << " client " << item.client << " type " << item.requested
                 << (item.active ? " active" : " inactive");
        }
    };
    // The group's items as its enumerator lists them, in item-ID order.
    static std::vector<CItemDefinition> ItemsOf(IUnknown* group)
    {
        CComPtr<IOPCItemMgt> items;
        group->QueryInterface(IID_IOPCItemMgt, reinterpret_cast<void**>(&items));
        CComPtr<IEnumOPCItemAttributes> enumerator;
        std::vector<CItemDefinition> listed;
        // Any answer from CreateEnumerator other than S_OK gives an empty list. At most 100 items
        // are fetched.
        if (items->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&enumerator)) != S_OK)
            return listed;
        OPCITEMATTRIBUTES* attributes = nullptr;
        ULONG count = 0;
        enumerator->Next(100, &attributes, &count);
        for (ULONG i = 0; i < count; ++i)
        {
            listed.push_back({attributes[i].szItemID, attributes[i].hClient, attributes[i].vtRequestedDataType,
                              attributes[i].bActive, attributes[i].hServer});
            ClearOPCITEMATTRIBUTES(&attributes[i]);
        }
        CoTaskMemFree(attributes);
        std::sort(listed.begin(), listed.end());
        return listed;
    }
    static std::vector<OPCHANDLE> HandlesOf(const std::vector<CItemDefinition>& items)
    {
        std::vector<OPCHANDLE> handles;
        for (const CItemDefinition& item : items)
            handles.push_back(item.server);
        return handles;
    }
    // Casts the interface pointer straight to the implementation; the pointer must come from a
    // CQELServer.
    static CComObject<CQELServer>* RawOf(IOPCServer* server)
    {
        return static_cast<CComObject<CQELServer>*>(server);
    }
    // CreateInstance hands back an object with no references; the CComPtr adds the first one.
    static CComPtr<IOPCServer> NewHookedServer(CComObject<CHookedServer>*& raw)
    {
        raw = nullptr;
        EXPECT_EQ(S_OK, CComObject<CHookedServer>::CreateInstance(&raw));
        return CComPtr<IOPCServer>(static_cast<IOPCServer*>(raw));
    }
    template <class Interface>
    static CComPtr<Interface> Query(IUnknown* object, REFIID iid)
    {
        CComPtr<Interface> result;
        object->QueryInterface(iid, reinterpret_cast<void**>(&result));
        return result;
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
    // Trace: 0 is revised to 50 and 3 to 5, both with OPC_S_UNSUPPORTEDRATE. 5, 1000 and
    // 0xFFFFFFFF are kept with S_OK.
    for (const Rate& c : {Rate{0, 50, OPC_S_UNSUPPORTEDRATE}, Rate{3, 5, OPC_S_UNSUPPORTEDRATE}, Rate{5, 5, S_OK},
                          Rate{1000, 1000, S_OK}, Rate{0xFFFFFFFF, 0xFFFFFFFF, S_OK}})
    {
        // A null name lets the server generate one, so five groups can be added in a row.
        const CAdded added = Add(m_server, nullptr, c.requested);
        EXPECT_EQ(c.expected, added.hr);
        EXPECT_EQ(c.revised, added.revised);
        EXPECT_NE(0u, added.handle);
    }
    EXPECT_EQ(5u, GroupCount(m_server));
    const int handles = CountOf(GetGroupHandleMap());
    // A deadband above 100, a negative one and NaN are refused without a group or a handle-map
    // entry.
    for (FLOAT deadband : {100.5f, -0.1f, std::nanf("")})
    {
        const CAdded added = Add(m_server, L"refused", 1000, &deadband);
        EXPECT_EQ(E_INVALIDARG, added.hr);
        EXPECT_EQ(nullptr, added.group.Get());
    }
    EXPECT_EQ(handles, CountOf(GetGroupHandleMap()));
    // 100 is the inclusive upper end of the deadband range.
    FLOAT full = 100.0f;
    EXPECT_EQ(S_OK, Add(m_server, L"full deadband", 1000, &full).hr);
    // The group cannot supply IDataObject, so the call fails with E_NOINTERFACE and handle 0, and
    // that handle cannot be removed.
    const CAdded wrong = Add(m_server, L"wrong interface", 1000, nullptr, IID_IDataObject);
    EXPECT_EQ(E_NOINTERFACE, wrong.hr);
    EXPECT_EQ(0u, wrong.handle);
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(wrong.handle, TRUE));
    // A withdrawn group never gets a name, so only the handle map can show one left over.
    EXPECT_EQ(handles + 1, CountOf(GetGroupHandleMap())) << "only the full-deadband group is added";
    EXPECT_EQ(6u, GroupCount(m_server)) << "no trace of the refused groups";
}

TEST_F(QELServer, GroupNames)
{
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewServer(&raw);
    const std::string serverName(raw->GetServerName());
    // Generated names are "@@" followed by the server's name, a backslash and a number counting
    // from 1.
    const std::wstring prefix = L"@@" + std::wstring(serverName.begin(), serverName.end()) + L"\\";
    EXPECT_EQ(S_OK, Add(server, L"a").hr);
    // Names compare with case: a second "a" is a duplicate, while "A" is accepted.
    EXPECT_EQ(OPC_E_DUPLICATENAME, Add(server, L"a").hr);
    const CAdded upper = Add(server, L"A");
    EXPECT_EQ(S_OK, upper.hr);
    const CAdded first = Add(server, nullptr);
    const CAdded second = Add(server, L"");
    EXPECT_EQ(prefix + L"1", NameOf(first.group));
    EXPECT_EQ(prefix + L"2", NameOf(second.group));

    CComPtr<IOPCGroupStateMgt> state;
    upper.group->QueryInterface(IID_IOPCGroupStateMgt, reinterpret_cast<void**>(&state));
    // Renaming to a name already in use is refused, just as adding with it was.
    EXPECT_EQ(OPC_E_DUPLICATENAME, state->SetName(L"a"));
    EXPECT_EQ(S_OK, state->SetName(L"renamed"));

    struct Lookup
    {
        std::wstring name;
        HRESULT expected;
    };
    ASSERT_EQ(S_OK, server->RemoveGroup(second.handle, TRUE));
    // "A" is no longer found after its rename, the removed generated name is no longer found, and
    // number 0 was never handed out.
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
    // Removing without force while the client still holds the group answers OPC_S_INUSE, but the
    // group already leaves the count and its handle.
    EXPECT_EQ(OPC_S_INUSE, m_server->RemoveGroup(held.handle, FALSE));
    EXPECT_EQ(1u, GroupCount(m_server));
    CComPtr<IOPCGroupStateMgt2> state;
    held.group->QueryInterface(IID_IOPCGroupStateMgt2, reinterpret_cast<void**>(&state));
    DWORD keepAlive = 1;
    EXPECT_EQ(S_OK, state->GetKeepAlive(&keepAlive));
    // The removed group still answers GetKeepAlive, but refuses SetName with E_FAIL.
    EXPECT_EQ(E_FAIL, state->SetName(L"x"));
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(held.handle, FALSE));
    const OPCHANDLE forcedHandle = forced.handle;
    EXPECT_EQ(S_OK, m_server->RemoveGroup(forcedHandle, TRUE));
    EXPECT_EQ(0u, GroupCount(m_server));
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(0x7654321, TRUE));

    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> other = NewServer(&raw);
    const CAdded foreign = Add(other, L"foreign");
    // A server refuses a handle that belongs to another server, and a client cannot remove a
    // server's private group.
    EXPECT_EQ(OPC_E_INVALIDHANDLE, m_server->RemoveGroup(foreign.handle, TRUE)) << "another client's group";
    EXPECT_EQ(OPC_E_INVALIDHANDLE, other->RemoveGroup(raw->GetPrivateGroup()->GetServerHandle(), TRUE));
    EXPECT_EQ(1u, GroupCount(other));

    for (HRESULT code : {QELErrorTransactionTimeout, QELErrorLeafNotAddable})
    {
        // The system default, English, German and neutral locales all yield the same text for
        // these two codes.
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
    // Requests VT_R8 for I4, nothing for Text and VT_R4 for Analog. Text's empty request is listed
    // as VT_BSTR.
    const std::vector<OPCHANDLE> handles = AddItems(source.group, {L"I4", L"Text", L"Analog"}, {VT_R8, VT_EMPTY, VT_R4});
    // The items keep their own active flags in the inactive clone.
    BOOL inactive = FALSE;
    HRESULT* activeErrors = nullptr;
    // Makes Text inactive, to show that the clone copies each item's own active flag.
    ASSERT_EQ(S_OK, source.group->SetActiveState(1, const_cast<OPCHANDLE*>(&handles[1]), inactive, &activeErrors));
    CoTaskMemFree(activeErrors);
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
    // The clone starts inactive but keeps the source's rate of 250 and LCID 0x409.
    EXPECT_FALSE(active);
    EXPECT_EQ(250u, rate);
    EXPECT_EQ(0x409u, lcid);
    EXPECT_EQ(2u, GroupCount(m_server));
    CComObject<CQELGroup>* group = nullptr;
    {
        CQELGroup* found = nullptr;
        CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
        // The clone is looked up by its server handle and unlocked at once. The pointer stays
        // usable afterwards because the test's clone reference keeps the group alive.
        ASSERT_TRUE(raw->LockOwnGroup(server, found));
        group = static_cast<CComObject<CQELGroup>*>(found);
        CAbstractGroup* locked = found;
        CAbstractServer::UnlockGroup(locked);
    }
    EXPECT_EQ(3, group->GetItemCount());
    const std::vector<CItemDefinition> expected = {{L"Analog", 202, VT_R4, TRUE},
                                                   {L"I4", 200, VT_R8, TRUE},
                                                   {L"Text", 201, VT_BSTR, FALSE}};
    // Both groups list the same IDs, client handles, types and active flags; server handles are
    // left out of the comparison.
    EXPECT_EQ(expected, ItemsOf(source.group));
    EXPECT_EQ(expected, ItemsOf(clone));

    IUnknown* refused = nullptr;
    // A clone under a name already taken fails with a null output and adds no group.
    EXPECT_EQ(OPC_E_DUPLICATENAME, state->CloneGroup(L"clone", IID_IOPCItemMgt, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(2u, GroupCount(m_server)) << "a refused clone leaves no group";
}

TEST_F(QELServer, ReadsThroughTheIOCompletionThreadAreNotHeldUpByARemovalWaitingOnASlowGroup)
{
    CComObject<CQELServer>* raw = static_cast<CComObject<CQELServer>*>(static_cast<IOPCServer*>(m_server.Get()));
    // The timeout is long enough that the slow read ends with its answer when the leaf opens, not
    // with a time-out.
    raw->SetSyncTransactionTimeout(10000);
    const CAdded stuck = Add(m_server, L"stuck");
    const CAdded other = Add(m_server, L"other");
    const OPCHANDLE slow = AddItems(stuck.group, {L"Slow"})[0];
    const OPCHANDLE fast = AddItems(other.group, {L"I4"})[0];
    std::vector<HRESULT> errors;
    ASSERT_EQ(S_OK, ReadDevice(other.group, {fast}, &errors));
    EXPECT_EQ(S_OK, errors[0]);

    std::vector<HRESULT> slowErrors;
    // The slow read runs on its own thread and blocks until the leaf opens.
    std::thread reading([&] { ReadDevice(stuck.group, {slow}, &slowErrors); });
    Sleep(100); // the slow read holds its group's lock now
    std::atomic<bool> removed{false};
    // The forced removal of the stuck group must wait for the slow read to end.
    std::thread removing([&] {
        m_server->RemoveGroup(stuck.handle, TRUE);
        removed = true;
    });
    Sleep(100);
    const auto start = Clock::now();
    errors.clear();
    // A read on the other group during that wait must take less than a second.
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
// The private group alone gives an empty enumeration: S_FALSE with a null output.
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
    // Scopes 0 and 7 are out of range. Scopes 2 and 5 find no groups and yield no enumerator.
    // IOPCItemMgt cannot be asked for as an enumerator.
    for (const Scope& c : {Scope{0, IID_IEnumUnknown, E_INVALIDARG}, Scope{7, IID_IEnumUnknown, E_INVALIDARG},
                           Scope{2, IID_IEnumUnknown, S_FALSE}, Scope{5, IID_IEnumString, S_FALSE},
                           Scope{1, IID_IOPCItemMgt, E_NOINTERFACE}})
    {
        out = nullptr;
        EXPECT_EQ(c.expected, m_server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(c.scope), c.iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    // Each of these scopes lists all three groups, in any order, so the names are sorted before
    // the comparison.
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
    // The string view shares the position of the unknown view. After one name has been fetched,
    // only two groups remain, so this Next returns exactly two.
    EXPECT_EQ(S_OK, unknowns->Next(2, fetched, &count)) << "the string view moved the shared position";
    EXPECT_EQ(2u, count);
    for (IUnknown*& group : fetched)
        group->Release();
    // Resets the output slot before the next call, so that call has to write it.
    fetched[1] = nullptr;
    EXPECT_EQ(S_FALSE, unknowns->Next(2, fetched, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(S_OK, clone->Next(1, fetched, &count)) << "the clone kept its own position";
    fetched[0]->Release();
    // A null output answers E_UNEXPECTED on the unknown view and E_INVALIDARG on the string view.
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
// Sizes of the group, item and transaction handle maps, compared before and after to show that
// nothing was left behind.
std::vector<int> HandleMapCounts()
{
    return std::vector<int>{CountOf(GetGroupHandleMap()), CountOf(GetItemHandleMap()),
                            CountOf(GetTransactionHandleMap())};
}

TEST_F(QELServer, EightClientThreadsEndBoundedAndLeaveTheMapsEmpty)
{
    // Taken before the second server exists, so its private group is not in these counts.
    const std::vector<int> before = HandleMapCounts();
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> second = NewServer(&raw);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // Each client thread holds its own reference, as a proxy would.
        CComPtr<IOPCServer> client(t % 2 == 0 ? m_server.Get() : second.Get());
        // Copying client into the lambda keeps each thread's server reference alive until that
        // thread ends.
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
                CComPtr<IOPCGroupStateMgt> state = Query<IOPCGroupStateMgt>(added.group, IID_IOPCGroupStateMgt);
                if (state->SetName((name + L"r").c_str()) != S_OK)
                    ++failures;
                IUnknown* clone = nullptr;
                if (state->CloneGroup(nullptr, IID_IOPCItemMgt, &clone) != S_OK || clone == nullptr)
                    ++failures;
                else
                {
                    std::vector<HRESULT> errors;
                    // The clone is read with the handles its own enumerator lists; both copied
                    // items must succeed.
                    if (ReadDevice(static_cast<IOPCItemMgt*>(clone), HandlesOf(ItemsOf(clone)), &errors) != S_OK ||
                        errors != std::vector<HRESULT>{S_OK, S_OK})
                        ++failures;
                    clone->Release();
                }
                // Even rounds remove with force and odd rounds without.
                server->RemoveGroup(added.handle, n % 2 == 0);
            }
            CoUninitialize();
        });
    }
    Sleep(200);
    // Dropping the test's reference leaves only the copies held by the threads.
    second.Release(); // its last reference goes with the last of its threads
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LT(SecondsSince(start), 60.0);
    EXPECT_EQ(0, failures.load());
    m_server.Release();
    const std::vector<int> after = HandleMapCounts();
    // Once the fixture server is released, its private group is the only entry that leaves the
    // group map.
    EXPECT_EQ(before[0] - 1, after[0]) << "only the fixture server's private group is gone";
    EXPECT_EQ(before[1], after[1]);
    EXPECT_EQ(before[2], after[2]);
}

// Two client threads on one group: one renames or clones it (or lets the server go)
// while the other removes it (or clones it). Every answer is one a client may get, and
// nothing is left over.
TEST_F(QELServer, TwoClientThreadsOnOneGroupGetSoundAnswersAndLeaveNothingBehind)
{
    enum class Race
    {
        SetNameAgainstRemoveGroup,
        CloneGroupAgainstRemoveGroup,
        LastReleaseAgainstCloneGroup,
    };
    struct Row
    {
        const char* what;
        Race race;
    };
    constexpr int Rounds = 40;
    const std::vector<int> before = HandleMapCounts();
    for (const Row& row : {Row{"SetName against RemoveGroup", Race::SetNameAgainstRemoveGroup},
                           Row{"CloneGroup against RemoveGroup", Race::CloneGroupAgainstRemoveGroup},
                           Row{"the last release against CloneGroup", Race::LastReleaseAgainstCloneGroup}})
    {
        SCOPED_TRACE(row.what);
        for (int round = 0; round < Rounds; ++round)
        {
            CComPtr<IOPCServer> server = NewServer();
            const std::wstring name = L"shared" + std::to_wstring(round);
            CAdded shared = Add(server, name.c_str());
            ASSERT_EQ(S_OK, shared.hr);
            AddItems(shared.group, {L"I4", L"Counter"});
            CComPtr<IOPCGroupStateMgt> state = Query<IOPCGroupStateMgt>(shared.group, IID_IOPCGroupStateMgt);
            std::atomic<int> ready{0};
            // Spins until both threads have arrived, so the two calls begin as close together as
            // possible.
            auto startTogether = [&] {
                ++ready;
                while (ready.load() < 2)
                    SwitchToThread();
            };
            // Calls a race does not make keep these starting values: renamed and removed pass
            // their checks, and cloned matches a null clone.
            HRESULT renamed = S_OK;
            HRESULT cloned = E_FAIL;
            HRESULT removed = S_OK;
            CComPtr<IUnknown> clone;
            std::thread first([&] {
                startTogether();
                if (row.race == Race::SetNameAgainstRemoveGroup)
                    renamed = state->SetName((name + L"r").c_str());
                else
                {
                    IUnknown* made = nullptr;
                    cloned = state->CloneGroup(nullptr, IID_IOPCItemMgt, &made);
                    clone.Attach(made);
                }
            });
            std::thread second([&] {
                startTogether();
                if (row.race == Race::LastReleaseAgainstCloneGroup)
                    server.Release();
                else
                    removed = server->RemoveGroup(shared.handle, TRUE);
            });
            first.join();
            second.join();
            EXPECT_TRUE(renamed == S_OK || renamed == E_FAIL) << std::hex << renamed;
            EXPECT_TRUE(cloned == S_OK || cloned == E_FAIL) << std::hex << cloned;
            EXPECT_EQ(S_OK, removed);
            EXPECT_EQ(cloned == S_OK, clone.Get() != nullptr);
            // When the server went in the last-release race, it is null here and the server checks
            // are skipped.
            if (clone && server)
            {
                // A clone of a group that stays with its server reads its copied items.
                std::vector<HRESULT> errors;
                EXPECT_EQ(S_OK, ReadDevice(Query<IOPCItemMgt>(clone, IID_IOPCItemMgt), HandlesOf(ItemsOf(clone)),
                                           &errors));
                EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK}), errors);
            }
            if (server)
            {
                // The clone is the only group that may remain; the shared group is found under
                // neither its old name nor its new one.
                EXPECT_EQ(clone ? 1u : 0u, GroupCount(server)) << "the removed group is gone under every name";
                for (const std::wstring& gone : {name, name + L"r"})
                {
                    IUnknown* found = nullptr;
                    EXPECT_EQ(E_INVALIDARG, server->GetGroupByName(gone.c_str(), IID_IUnknown, &found));
                }
            }
            clone.Release();
            // Drops the group reference before the server, so the handle maps can return to their
            // starting counts.
            shared = CAdded();
            state.Release();
            server.Release();
            EXPECT_EQ(before, HandleMapCounts());
            // Stops after the first round that fails, rather than repeating the same failure in
            // every round.
            if (HasFailure())
                return;
        }
    }
}
}

namespace
{
TEST_F(QELServer, GroupEnumeratorsAnswerResetWithEFailOnceTheirServerHasGone)
{
    enum class Going
    {
        LastRelease,
        LastReleaseBehindAClone,
        // The unload row must stay last, because the component remains unloaded after it.
        Unload, // last: the component stays unloaded
    };
    struct Row
    {
        const char* what;
        Going going;
    };
    for (const Row& row : {Row{"the last release", Going::LastRelease},
                           Row{"a clone made before the last release", Going::LastReleaseBehindAClone},
                           Row{"the component's unload", Going::Unload}})
    {
        SCOPED_TRACE(row.what);
        CComPtr<IOPCServer> server = NewServer();
        std::vector<CAdded> groups;
        for (LPCWSTR name : {L"g1", L"g2"})
            groups.push_back(Add(server, name));
        CComPtr<IEnumUnknown> unknowns;
        ASSERT_EQ(S_OK, server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown,
                                                      reinterpret_cast<IUnknown**>(&unknowns)));
        if (row.going == Going::LastReleaseBehindAClone)
        {
            CComPtr<IEnumUnknown> clone;
            ASSERT_EQ(S_OK, unknowns->Clone(&clone));
            unknowns = clone;
        }
        CComPtr<IEnumString> names = Query<IEnumString>(unknowns, IID_IEnumString);
        ASSERT_TRUE(names);
        EXPECT_EQ(S_OK, unknowns->Reset());
        // The group references go before the server, so the server leaves through its own last
        // release or the unload.
        groups.clear();
        if (row.going == Going::Unload)
        {
            // Detached rather than released: the unload destroys the server, and a release would
            // reach a freed object.
            server.Detach(); // destroyed by the unload
            Unload();
        }
        else
            server.Release();

        EXPECT_EQ(E_FAIL, unknowns->Reset());
        EXPECT_EQ(E_FAIL, names->Reset());
        // The snapshot's groups went with their server: nothing is listed, and nothing
        // of the server is touched.
        IUnknown* fetched[2] = {};
        // Starts at 5, so the check shows that Next wrote zero.
        ULONG count = 5;
        EXPECT_EQ(S_FALSE, unknowns->Next(2, fetched, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(S_FALSE, names->Skip(1));
    }
}

TEST_F(QELServer, CloneGroupAndAddGroupAreRefusedOnceTheFinalReleaseHasBegun)
{
    const int handles = CountOf(GetGroupHandleMap());
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewServer(&raw);
    CAdded source = Add(server, L"source");
    AddItems(source.group, {L"I4"});
    CComPtr<IOPCGroupStateMgt> state = Query<IOPCGroupStateMgt>(source.group, IID_IOPCGroupStateMgt);
    // The final release stops at its first step, the private group's removal, while
    // this thread holds that group's lock.
    CQELGroup* privateGroup = raw->GetPrivateGroup();
    // Holding this lock stalls the final release at its first step, until Unlock below.
    privateGroup->Lock();
    std::thread releasing([&] { server.Release(); });
    for (;;)
    {
        CComPtr<IEnumConnections> connections;
        // GetShutdownConnections answering S_FALSE marks the moment the final release has begun.
        if (raw->GetShutdownConnections(&connections) == S_FALSE)
            break; // the final release has begun
        Sleep(1);
    }
    IUnknown* clone = nullptr;
    const HRESULT cloned = state->CloneGroup(L"clone", IID_IOPCItemMgt, &clone);
    OPCHANDLE lateHandle = 1;
    DWORD revised = 1;
    IUnknown* late = nullptr;
    // Calls through raw, because the test's own server pointer is being released on the other
    // thread.
    const HRESULT added = static_cast<IOPCServer*>(raw)->AddGroup(L"late", TRUE, 1000, 1, nullptr, nullptr, 0x409,
                                                                   &lateHandle, &revised, IID_IOPCItemMgt, &late);
    privateGroup->Unlock();
    releasing.join();
    EXPECT_EQ(E_FAIL, cloned);
    EXPECT_EQ(nullptr, clone);
    EXPECT_EQ(E_FAIL, added);
    EXPECT_EQ(nullptr, late);
    if (clone != nullptr)
        clone->Release();
    if (late != nullptr)
        late->Release();
    // Once the release ends, the source group is gone too, and the group map is back to its
    // starting count.
    EXPECT_EQ(E_FAIL, state->SetName(L"renamed")) << "the source went with its server";
    EXPECT_EQ(handles, CountOf(GetGroupHandleMap()));
}

TEST_F(QELServer, ARemovalFindsItsGroupUnderTheNameARenameUnderWayGaveIt)
{
    const std::vector<int> before = HandleMapCounts();
    CComObject<CHookedServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewHookedServer(raw);
    const CAdded added = Add(server, L"before");
    CComPtr<IOPCGroupStateMgt2> state = Query<IOPCGroupStateMgt2>(added.group, IID_IOPCGroupStateMgt2);
    DWORD revised = 0;
    // A keep-alive makes the removal's deactivation move the due time, which is where the hook
    // runs.
    ASSERT_TRUE(SUCCEEDED(state->SetKeepAlive(600000, &revised)));
    // The removal's first step makes the group inactive, which moves its keep-alive due
    // time: the rename comes in there, on the removing thread, as a rename on another
    // thread could come just before the group is taken out of service.
    const DWORD removingThread = GetCurrentThreadId();
    HRESULT renamed = E_PENDING;
    // The thread check and the E_PENDING guard make the rename happen once, on the removing
    // thread, and not on server threads that also move due times.
    raw->m_onKeepAliveDueChanged = [&] {
        if (GetCurrentThreadId() == removingThread && renamed == E_PENDING)
            renamed = state->SetName(L"after");
    };
    EXPECT_EQ(S_OK, server->RemoveGroup(added.handle, TRUE));
    raw->m_onKeepAliveDueChanged = nullptr;
    EXPECT_EQ(S_OK, renamed);
    EXPECT_EQ(0u, GroupCount(server));
    // The removal took the group out under the new name as well: neither name is found, and
    // "after" can be added again.
    for (LPCWSTR name : {L"before", L"after"})
    {
        IUnknown* found = nullptr;
        EXPECT_EQ(E_INVALIDARG, server->GetGroupByName(name, IID_IUnknown, &found)) << "no ghost group";
    }
    EXPECT_EQ(S_OK, Add(server, L"after").hr) << "the name is free again";
    server.Release();
    EXPECT_EQ(before, HandleMapCounts());
}

TEST_F(QELServer, AGroupWhoseRegistrationWithTheComponentFailsLeavesNoTrace)
{
    CQELGroup* privateGroup = RawOf(m_server)->GetPrivateGroup();
    // Without the private group, the next group is the component's first, which the
    // component refuses.
    m_component->UnregisterGroup(privateGroup);
    const std::vector<int> before = HandleMapCounts();
    m_component->m_refuseFirstGroup = true;
    const CAdded refused = Add(m_server, L"refused");
    m_component->m_refuseFirstGroup = false;
    // Registers the private group again before the checks, so a failed check still leaves the
    // fixture as it was.
    m_component->RegisterGroup(privateGroup);
    // The exception thrown by the component comes back as E_INVALIDARG, and the group leaves no
    // handle, name or count.
    EXPECT_EQ(E_INVALIDARG, refused.hr);
    EXPECT_EQ(0u, refused.handle);
    EXPECT_EQ(nullptr, refused.group.Get());
    EXPECT_EQ(before, HandleMapCounts());
    EXPECT_EQ(0u, GroupCount(m_server));
    IUnknown* found = nullptr;
    EXPECT_EQ(E_INVALIDARG, m_server->GetGroupByName(L"refused", IID_IUnknown, &found));
    EXPECT_EQ(S_OK, Add(m_server, L"refused").hr) << "the name is free again";
}

TEST_F(QELServer, AServerWhoseClientsWereCutOffAnswersEveryCallWithEFail)
{
    CComObject<CQELServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewServer(&raw);
    const CAdded group = Add(server, L"g");
    CComPtr<IOPCCommon> common = Query<IOPCCommon>(server, IID_IOPCCommon);
    CComPtr<IOPCBrowseServerAddressSpace> space =
        Query<IOPCBrowseServerAddressSpace>(server, IID_IOPCBrowseServerAddressSpace);
    CComPtr<IOPCItemProperties> properties = Query<IOPCItemProperties>(server, IID_IOPCItemProperties);
    CComPtr<IOPCBrowse> browse = Query<IOPCBrowse>(server, IID_IOPCBrowse);
    CComPtr<IOPCItemIO> io = Query<IOPCItemIO>(server, IID_IOPCItemIO);
    raw->DisconnectClients();

    // Arguments a running server would answer with success; outputs of a wrong answer
    // are not freed.
    LCID lcid = 0;
    DWORD count = 0;
    LCID* lcids = nullptr;
    LPWSTR text = nullptr;
    IUnknown* unknown = nullptr;
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    OPCSERVERSTATUS* status = nullptr;
    OPCNAMESPACETYPE nameSpaceType = OPC_NS_FLAT;
    IEnumString* strings = nullptr;
    WCHAR i4[] = L"I4";
    LPCWSTR ids[] = {L"I4"};
    LPWSTR mutableIds[] = {i4};
    DWORD propertyIDs[] = {OPC_PROPERTY_VALUE};
    DWORD* foundIDs = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    VARIANT* values = nullptr;
    HRESULT* errors = nullptr;
    LPWSTR* itemIDs = nullptr;
    OPCITEMPROPERTIES* itemProperties = nullptr;
    WCHAR empty[] = L"";
    LPWSTR continuation = nullptr;
    BOOL more = FALSE;
    OPCBROWSEELEMENT* elements = nullptr;
    DWORD maxAge[] = {0};
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    OPCITEMVQT vqt{};
    // The value stays zero; only its type is set, so the write is well formed.
    vqt.vDataValue.vt = VT_I4;
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"SetLocaleID", [&] { return common->SetLocaleID(LOCALE_SYSTEM_DEFAULT); }},
        {"GetLocaleID", [&] { return common->GetLocaleID(&lcid); }},
        {"QueryAvailableLocaleIDs", [&] { return common->QueryAvailableLocaleIDs(&count, &lcids); }},
        {"IOPCCommon::GetErrorString", [&] { return common->GetErrorString(E_FAIL, &text); }},
        {"SetClientName", [&] { return common->SetClientName(L"client"); }},
        {"AddGroup",
         [&] {
             return server->AddGroup(L"late", TRUE, 1000, 1, nullptr, nullptr, 0x409, &handle, &revised,
                                     IID_IOPCItemMgt, &unknown);
         }},
        {"IOPCServer::GetErrorString", [&] { return server->GetErrorString(E_FAIL, 0x409, &text); }},
        {"GetGroupByName", [&] { return server->GetGroupByName(L"g", IID_IUnknown, &unknown); }},
        {"GetStatus", [&] { return server->GetStatus(&status); }},
        {"RemoveGroup", [&] { return server->RemoveGroup(group.handle, TRUE); }},
        {"CreateGroupEnumerator",
         [&] { return server->CreateGroupEnumerator(OPC_ENUM_ALL, IID_IEnumUnknown, &unknown); }},
        {"QueryOrganization", [&] { return space->QueryOrganization(&nameSpaceType); }},
        {"ChangeBrowsePosition", [&] { return space->ChangeBrowsePosition(OPC_BROWSE_TO, L""); }},
        {"BrowseOPCItemIDs", [&] { return space->BrowseOPCItemIDs(OPC_FLAT, L"", VT_EMPTY, 0, &strings); }},
        {"GetItemID", [&] { return space->GetItemID(i4, &text); }},
        {"BrowseAccessPaths", [&] { return space->BrowseAccessPaths(L"I4", &strings); }},
        {"QueryAvailableProperties",
         [&] { return properties->QueryAvailableProperties(i4, &count, &foundIDs, &descriptions, &types); }},
        {"GetItemProperties", [&] { return properties->GetItemProperties(i4, 1, propertyIDs, &values, &errors); }},
        {"LookupItemIDs", [&] { return properties->LookupItemIDs(i4, 1, propertyIDs, &itemIDs, &errors); }},
        {"GetProperties", [&] { return browse->GetProperties(1, mutableIds, FALSE, 1, propertyIDs, &itemProperties); }},
        {"Browse",
         [&] {
             return browse->Browse(empty, &continuation, 0, OPC_BROWSE_FILTER_ALL, empty, empty, FALSE, FALSE, 0,
                                   nullptr, &more, &count, &elements);
         }},
        {"Read", [&] { return io->Read(1, ids, maxAge, &values, &qualities, &times, &errors); }},
        {"WriteVQT", [&] { return io->WriteVQT(1, ids, &vqt, &errors); }},
    };
    // Every listed call, across all six interfaces, must answer E_FAIL once the clients have been
    // cut off.
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(E_FAIL, call());
    }
    // Cutting off the clients does not remove groups; they remain until the server is destroyed.
    EXPECT_EQ(1u, raw->GetVisibleGroupCount()) << "the group stays until the server goes";
}

TEST_F(QELServer, AnUnloadLetsTheCallHoldingTheServerEndAndRefusesTheCallWaitingForIt)
{
    CComObject<CHookedServer>* raw = nullptr;
    CComPtr<IOPCServer> server = NewHookedServer(raw);
    CComPtr<IOPCItemIO> io = Query<IOPCItemIO>(server, IID_IOPCItemIO);
    auto read = [&](HRESULT& result) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        LPCWSTR id = L"Slow";
        DWORD maxAge = 0;
        VARIANT* values = nullptr;
        WORD* qualities = nullptr;
        FILETIME* times = nullptr;
        HRESULT* errors = nullptr;
        result = io->Read(1, &id, &maxAge, &values, &qualities, &times, &errors);
        if (SUCCEEDED(result))
        {
            VariantClear(&values[0]);
            CoTaskMemFree(values);
            CoTaskMemFree(qualities);
            CoTaskMemFree(times);
            CoTaskMemFree(errors);
        }
        CoUninitialize();
    };
    HRESULT holding = E_PENDING;
    HRESULT waiting = E_PENDING;
    std::thread first([&] { read(holding); });
    while (m_component->m_slow->m_started.load() == 0)
        Sleep(1); // the first read holds the server's lock in its device read
    std::thread second([&] { read(waiting); });
    // A running call count of 2 shows that the second read has entered the server and is waiting.
    while (raw->GetRunningCallCount() < 2)
        Sleep(1); // the second read waits for that lock
    std::thread unloading([&] { Unload(); });
    // The slow leaf is opened only after the unload has cut off the clients, so the first read
    // ends during the unload.
    ASSERT_EQ(WAIT_OBJECT_0, raw->m_disconnected.Wait(INFINITE));
    m_component->m_slow->Open();
    first.join();
    second.join();
    unloading.join();
    // Both pointers are detached, because the unload destroyed the server they point into.
    server.Detach(); // destroyed by the unload
    io.Detach();
    EXPECT_EQ(S_OK, holding);
    // The call that held the lock finishes with S_OK, while the one that waited for it is refused.
    EXPECT_EQ(E_FAIL, waiting) << "the waiting call does not start on what the unload frees";
    EXPECT_EQ(0, m_component->GetConfigState()) << "the unload went on";
}
}
