/*
 * Drives one stress thread. It draws operations at random from the enabled mix and runs them
 * against in-process CStressServer objects until TakeOperation refuses further work. The servers,
 * groups and enumerators it creates go either into its own bounded lists or, by chance, into
 * CStressShared, where other threads pick, use and take them. That way one object is called,
 * removed and released from several threads at once. Every call on a server, group or enumerator
 * record goes through its Invoke. Record writes each operation's start and end into an atomic ring
 * that DescribeHistory can read from another thread.
 */
#include "tools/opcstress/StressClient.h"

#include "idl/OpcError.h"
#include "opcserver/base/OPCUtils.h"
#include "platform/ComVariant.h"
#include "tools/opcstress/StressServer.h"

#include <cstdio>
#include <sstream>

namespace
{
// Only six names, g0 to g5, so AddGroup, SetName, CloneGroup and GetGroupByName often meet on the
// same name.
constexpr int GroupNameCount = 6;
// Each call that names items uses between one and this many.
constexpr DWORD MaxItemsPerCall = 3;
// Handles beyond this many per group are added on the server but not remembered.
constexpr size_t MaxKnownItems = 12;
// Outstanding cancel IDs per group; the oldest is dropped when a new one arrives at the limit.
constexpr size_t MaxCancelIDs = 8;
// Each Next step asks for this many elements.
constexpr ULONG EnumeratorPage = 2;
constexpr DWORD UpdateRates[] = {0, 10, 100, 1000};
constexpr LCID EnglishLocale = 0x409;

template <class T>
void FreeTask(T* block)
{
    CoTaskMemFree(block);
}

// Each VARIANT is cleared before the array is freed, because the array block does not own what the
// values point to. A null array skips both steps.
void FreeItemStates(DWORD count, OPCITEMSTATE* states)
{
    if (states == nullptr)
        return;
    for (DWORD i = 0; i < count; ++i)
        VariantClear(&states[i].vDataValue);
    CoTaskMemFree(states);
}
}

CStressClient::CStressClient(CStressShared& shared, int index, unsigned seed, bool trace)
    : m_shared(shared), m_index(index), m_trace(trace), m_random(seed)
{
    // The enabled operations are collected once; Run draws uniformly from this list, so every
    // enabled operation is equally likely.
    for (int i = 0; i < StressOperationCount; ++i)
        if (m_shared.GetMix().test(static_cast<size_t>(i)))
            m_operations.push_back(i);
}

void CStressClient::Run()
{
    m_threadID = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // An empty mix ends the loop at once; otherwise the thread runs until the shared TakeOperation
    // returns false.
    while (!m_operations.empty() && m_shared.TakeOperation())
    {
        const int drawn = m_operations[std::uniform_int_distribution<size_t>(0, m_operations.size() - 1)(m_random)];
        const StressOperation operation = static_cast<StressOperation>(drawn);
        // The start is recorded before the operation runs, so a thread stuck inside a call shows
        // that operation as running.
        Record(operation, E_PENDING);
        const HRESULT hr = Perform(operation);
        Record(operation, hr);
    }
    // The lists are emptied before CoUninitialize, so the references they hold are released while
    // COM is still initialized on this thread. Enumerators go first, then groups, then servers.
    m_enumerators.clear();
    m_groups.clear();
    m_servers.clear();
    CoUninitialize();
    m_finished = true;
}

void CStressClient::Record(StressOperation operation, HRESULT hr)
{
    // The operation sits in the upper 32 bits and the HRESULT's bit pattern in the lower 32. For
    // example, operation 3 with 0x80004005 packs to 0x0000000380004005.
    const long long entry = (static_cast<long long>(operation) << 32) | static_cast<unsigned long>(hr);
    // A started operation takes a slot; its end overwrites that slot.
    size_t count = m_historyCount.load();
    // Only a start advances the count, so the matching end writes the same slot. A start seen at
    // count 4 makes it 5 and writes slot 4; the end reads 5 and writes slot 4 again.
    if (hr == E_PENDING)
        m_historyCount = ++count;
    m_history[(count - 1) % HistorySize] = entry;
    if (m_trace)
        std::printf("t%d %s %s 0x%08lX\n", m_index, StressOperationName(operation), hr == E_PENDING ? "begins" : "ends",
                    static_cast<unsigned long>(hr));
}

std::string CStressClient::DescribeHistory() const
{
    std::ostringstream text;
    text << "t" << m_index << " (thread " << std::hex << m_threadID.load() << std::dec << ")"
         << (m_finished ? " finished" : " running") << ":";
    const size_t count = m_historyCount.load();
    // Only the newest HistorySize entries are still in the ring. With a count past that size, the
    // walk starts at count minus HistorySize.
    const size_t first = count > HistorySize ? count - HistorySize : 0;
    for (size_t i = first; i < count; ++i)
    {
        const long long entry = m_history[i % HistorySize].load();
        // The low 32 bits give back the HRESULT; E_PENDING means the operation had started but not
        // yet ended.
        const HRESULT hr = static_cast<HRESULT>(static_cast<unsigned long>(entry & 0xFFFFFFFF));
        char result[16];
        std::snprintf(result, sizeof result, "%08lX", static_cast<unsigned long>(hr));
        text << " " << StressOperationName(static_cast<StressOperation>(entry >> 32)) << "="
             << (hr == E_PENDING ? "(running)" : result);
    }
    return text.str();
}

HRESULT CStressClient::Perform(StressOperation operation)
{
    switch (operation)
    {
    case StressOperation::Connect: return Connect();
    case StressOperation::ReleaseServer: return ReleaseServer();
    case StressOperation::AddGroup: return AddGroup();
    case StressOperation::RemoveGroup: return RemoveGroup();
    case StressOperation::GetGroupByName: return GetGroupByName();
    case StressOperation::GetStatus: return GetStatus();
    case StressOperation::GroupEnumerator: return GroupEnumerator();
    case StressOperation::EnumeratorStep: return EnumeratorStep();
    case StressOperation::ReleaseEnumerator: return ReleaseEnumerator();
    case StressOperation::ItemIORead: return ItemIORead();
    case StressOperation::ItemIOWrite: return ItemIOWrite();
    case StressOperation::AddItems: return AddItems();
    case StressOperation::RemoveItems: return RemoveItems();
    case StressOperation::SetName: return SetName();
    case StressOperation::CloneGroup: return CloneGroup();
    case StressOperation::SetActive: return SetActive();
    case StressOperation::SetItemsActive: return SetItemsActive();
    case StressOperation::SyncRead: return SyncRead();
    case StressOperation::SyncWrite: return SyncWrite();
    case StressOperation::AsyncRead: return AsyncRead(false);
    case StressOperation::AsyncWrite: return AsyncRead(true);
    case StressOperation::Refresh: return Refresh();
    case StressOperation::Cancel: return Cancel();
    case StressOperation::Advise: return Advise();
    case StressOperation::Unadvise: return Unadvise();
    case StressOperation::ItemEnumerator: return ItemEnumerator();
    case StressOperation::ReleaseGroup: return ReleaseGroup();
    case StressOperation::Count: break;
    }
    // Count and any value outside the enumeration fall through to E_UNEXPECTED.
    return E_UNEXPECTED;
}

// ---- picking ---------------------------------------------------------------------------

bool CStressClient::Chance(int percent)
{
    // True for draws from 0 to percent-1 out of 0..99, so Chance(30) holds about 30 times in 100.
    // Chance(0) never holds and Chance(100) always does.
    return std::uniform_int_distribution<int>(0, 99)(m_random) < percent;
}

std::shared_ptr<CServerRecord> CStressClient::PickServer()
{
    // With records of its own, the thread uses one of them 60 percent of the time; otherwise it
    // asks the shared pool, which may return none.
    if (!m_servers.empty() && Chance(60))
        return m_servers[std::uniform_int_distribution<size_t>(0, m_servers.size() - 1)(m_random)];
    return m_shared.PickServer(m_random);
}

std::shared_ptr<CGroupRecord> CStressClient::PickGroup()
{
    if (!m_groups.empty() && Chance(50))
        return m_groups[std::uniform_int_distribution<size_t>(0, m_groups.size() - 1)(m_random)];
    return m_shared.PickGroup(m_random);
}

// The group leaves whichever list it came from. If the caller drops the returned pointer, that
// list's hold on the record ends.
std::shared_ptr<CGroupRecord> CStressClient::TakeGroup()
{
    if (!m_groups.empty() && Chance(50))
    {
        const size_t index = std::uniform_int_distribution<size_t>(0, m_groups.size() - 1)(m_random);
        std::shared_ptr<CGroupRecord> group = m_groups[index];
        m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(index));
        return group;
    }
    return m_shared.TakeGroup(m_random);
}

void CStressClient::KeepGroup(std::shared_ptr<CGroupRecord> group)
{
    // A group is offered to the pool 40 percent of the time. If the pool refuses it, or it is not
    // offered, it stays in the own list. A full list first drops its oldest group.
    if (Chance(40) && m_shared.AddGroup(group))
        return;
    if (m_groups.size() >= MaxOwnGroups)
        m_groups.erase(m_groups.begin());
    m_groups.push_back(std::move(group));
}

void CStressClient::KeepEnumerator(IUnknown* pointer, CEnumeratorRecord::Kind kind)
{
    if (pointer == nullptr)
        return;
    // A full list drops its oldest enumerator to make room, the same way the group list does.
    if (m_enumerators.size() >= MaxEnumerators)
        m_enumerators.erase(m_enumerators.begin());
    m_enumerators.push_back(std::make_unique<CEnumeratorRecord>(pointer, kind));
}

const std::wstring& CStressClient::PickItemID()
{
    const std::vector<std::wstring>& ids = m_shared.GetItemIDs();
    // The shared item list must hold at least one ID, since the draw's range is 0 to size minus 1.
    return ids[std::uniform_int_distribution<size_t>(0, ids.size() - 1)(m_random)];
}

std::wstring CStressClient::PickGroupName()
{
    return L"g" + std::to_wstring(std::uniform_int_distribution<int>(0, GroupNameCount - 1)(m_random));
}

std::vector<OPCHANDLE> CStressClient::PickItems(CGroupRecord& group)
{
    // The lock is held while the handles are read, because other threads add and remove them.
    std::lock_guard<std::mutex> lock(group.lock);
    std::vector<OPCHANDLE> picked;
    if (group.items.empty())
        return picked;
    // From one to MaxItemsPerCall handles are drawn with repetition, so one call can name the same
    // handle twice.
    const DWORD count = std::uniform_int_distribution<DWORD>(1, MaxItemsPerCall)(m_random);
    for (DWORD i = 0; i < count; ++i)
        picked.push_back(group.items[std::uniform_int_distribution<size_t>(0, group.items.size() - 1)(m_random)]);
    return picked;
}

bool CStressClient::PickGroupWithItems(std::shared_ptr<CGroupRecord>& group, std::vector<OPCHANDLE>& handles)
{
    group = PickGroup();
    if (!group)
        return false;
    handles = PickItems(*group);
    // Returns false when there is no group, or when the group has no remembered items.
    return !handles.empty();
}

void CStressClient::RememberCancelID(CGroupRecord& group, DWORD cancelID)
{
    std::lock_guard<std::mutex> lock(group.lock);
    if (group.cancelIDs.size() >= MaxCancelIDs)
        group.cancelIDs.erase(group.cancelIDs.begin());
    group.cancelIDs.push_back(cancelID);
}

// ---- the server's calls ------------------------------------------------------------------

HRESULT CStressClient::Connect()
{
    std::shared_ptr<CServerRecord> record;
    {
        // Holding the gate shared keeps any exclusive holder out between the running check and the
        // creation of the server.
        std::shared_lock<std::shared_mutex> gate(m_shared.GetComponentGate());
        if (!m_shared.m_componentRunning)
            return S_FALSE;
        CComObject<CStressServer>* server = nullptr;
        const HRESULT hr = CComObject<CStressServer>::CreateInstance(&server);
        if (FAILED(hr))
            return hr;
        // CreateInstance returns the object with no references. This AddRef gives it the one
        // reference that the record's holder takes over.
        server->AddRef();
        record = std::make_shared<CServerRecord>(static_cast<IOPCServer*>(server));
    }
    // A new server is offered to the pool 30 percent of the time, and is kept locally when the
    // pool refuses it.
    if (Chance(30) && m_shared.AddServer(record))
        return S_OK;
    if (m_servers.size() >= MaxOwnServers)
    {
        if (m_shared.KeepsServers())
            return S_FALSE; // the new one goes again at once
        // When the pool does not keep servers, the oldest own server is dropped to make room for
        // the new one.
        m_servers.erase(m_servers.begin());
    }
    m_servers.push_back(std::move(record));
    return S_OK;
}

HRESULT CStressClient::ReleaseServer()
{
    // Releases one of this thread's own servers 60 percent of the time, otherwise takes one from
    // the pool. It returns S_FALSE only when the pool had none.
    if (!m_servers.empty() && Chance(60))
    {
        m_servers.erase(m_servers.begin() +
                        static_cast<std::ptrdiff_t>(std::uniform_int_distribution<size_t>(0, m_servers.size() - 1)(m_random)));
        return S_OK;
    }
    return m_shared.TakeServer(m_random) ? S_OK : S_FALSE;
}

HRESULT CStressClient::AddGroup()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    const std::wstring name = PickGroupName();
    // Named 70 percent of the time; an unnamed group passes a null name.
    const bool named = Chance(70);
    const DWORD rate = UpdateRates[std::uniform_int_distribution<size_t>(0, std::size(UpdateRates) - 1)(m_random)];
    OPCHANDLE handle = 0;
    DWORD revised = 0;
    IUnknown* group = nullptr;
    const HRESULT hr = server->server.Invoke<IOPCServer>(IID_IOPCServer, [&](IOPCServer* s) {
        // The active flag is drawn inside the call and the update rate comes from UpdateRates. The
        // group is requested as IOPCItemMgt.
        return s->AddGroup(named ? name.c_str() : nullptr, Chance(50), rate, 1, nullptr, nullptr, EnglishLocale,
                           &handle, &revised, IID_IOPCItemMgt, &group);
    });
    // The group is kept whenever a pointer came back, with the server handle AddGroup reported.
    if (group != nullptr)
        KeepGroup(std::make_shared<CGroupRecord>(group, handle, server));
    return hr;
}

HRESULT CStressClient::RemoveGroup()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    // The group's server link is weak. Once no list holds the server any more, RemoveGroup is
    // skipped with S_FALSE.
    std::shared_ptr<CServerRecord> server = group->server.lock();
    if (!server)
        return S_FALSE;
    const BOOL force = Chance(50);
    return server->server.Invoke<IOPCServer>(IID_IOPCServer,
                                             [&](IOPCServer* s) { return s->RemoveGroup(group->serverHandle, force); });
}

HRESULT CStressClient::GetGroupByName()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    const std::wstring name = PickGroupName();
    IUnknown* found = nullptr;
    const HRESULT hr = server->server.Invoke<IOPCServer>(
        IID_IOPCServer, [&](IOPCServer* s) { return s->GetGroupByName(name.c_str(), IID_IOPCItemMgt, &found); });
    // When no group has the name, nothing is kept and the server's result is returned.
    if (found == nullptr)
        return hr;
    // Its server handle comes from its state.
    std::shared_ptr<CGroupRecord> group = std::make_shared<CGroupRecord>(found, 0, server);
    group->group.Invoke<IOPCGroupStateMgt>(IID_IOPCGroupStateMgt, [&](IOPCGroupStateMgt* state) {
        DWORD rate = 0, lcid = 0;
        BOOL active = FALSE;
        LPWSTR text = nullptr;
        LONG bias = 0;
        FLOAT deadband = 0;
        OPCHANDLE client = 0;
        // GetState writes the server handle straight into the new record. Its result is not
        // checked, so on failure the handle stays 0.
        const HRESULT got = state->GetState(&rate, &active, &text, &bias, &deadband, &lcid, &client, &group->serverHandle);
        CoTaskMemFree(text);
        return got;
    });
    KeepGroup(group);
    return hr;
}

HRESULT CStressClient::GetStatus()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    return server->server.Invoke<IOPCServer>(IID_IOPCServer, [&](IOPCServer* s) {
        OPCSERVERSTATUS* status = nullptr;
        const HRESULT hr = s->GetStatus(&status);
        if (status != nullptr)
        {
            // The vendor string is a block of its own and is freed before the structure that
            // points to it.
            CoTaskMemFree(status->szVendorInfo);
            CoTaskMemFree(status);
        }
        return hr;
    });
}

HRESULT CStressClient::GroupEnumerator()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    const bool names = Chance(50);
    IUnknown* enumerator = nullptr;
    const HRESULT hr = server->server.Invoke<IOPCServer>(IID_IOPCServer, [&](IOPCServer* s) {
        // The choice of IEnumString or IEnumUnknown decides the kind recorded next, which tells
        // EnumeratorStep which interface to ask for.
        return s->CreateGroupEnumerator(OPC_ENUM_ALL, names ? IID_IEnumString : IID_IEnumUnknown, &enumerator);
    });
    KeepEnumerator(enumerator, names ? CEnumeratorRecord::GroupNames : CEnumeratorRecord::Groups);
    return hr;
}

namespace
{
// Steps 1 to 3 of an enumerator step, alike for every enumerator: Skip, Reset, Clone.
template <class Enumerator>
HRESULT SkipResetOrClone(Enumerator* enumerator, int step, IUnknown*& clone)
{
    // Step 3 writes the clone through the caller's pointer; the caller keeps it as an enumerator
    // of the same kind.
    if (step == 1)
        return enumerator->Skip(1);
    if (step == 2)
        return enumerator->Reset();
    return enumerator->Clone(reinterpret_cast<Enumerator**>(&clone));
}
} // namespace

HRESULT CStressClient::EnumeratorStep()
{
    if (m_enumerators.empty())
        return S_FALSE;
    CEnumeratorRecord& record =
        *m_enumerators[std::uniform_int_distribution<size_t>(0, m_enumerators.size() - 1)(m_random)];
    const int step = std::uniform_int_distribution<int>(0, 3)(m_random); // Next, Skip, Reset, Clone
    IUnknown* clone = nullptr;
    HRESULT hr = E_FAIL;
    switch (record.kind)
    {
    case CEnumeratorRecord::Groups:
        hr = record.enumerator.Invoke<IEnumUnknown>(IID_IEnumUnknown, [&](IEnumUnknown* e) {
            if (step == 0)
            {
                IUnknown* fetched[EnumeratorPage] = {};
                ULONG count = 0;
                const HRESULT next = e->Next(EnumeratorPage, fetched, &count);
                // The i < EnumeratorPage bound keeps the loop inside the local array, even if the
                // server reports a larger count.
                for (ULONG i = 0; i < count && i < EnumeratorPage; ++i)
                    CRemoteRef(fetched[i]).Reset(); // handed across, then let go
                return next;
            }
            return SkipResetOrClone(e, step, clone);
        });
        break;
    case CEnumeratorRecord::GroupNames:
        hr = record.enumerator.Invoke<IEnumString>(IID_IEnumString, [&](IEnumString* e) {
            if (step == 0)
            {
                LPOLESTR fetched[EnumeratorPage] = {};
                ULONG count = 0;
                const HRESULT next = e->Next(EnumeratorPage, fetched, &count);
                for (ULONG i = 0; i < count && i < EnumeratorPage; ++i)
                    CoTaskMemFree(fetched[i]);
                return next;
            }
            return SkipResetOrClone(e, step, clone);
        });
        break;
    case CEnumeratorRecord::Items:
        hr = record.enumerator.Invoke<IEnumOPCItemAttributes>(IID_IEnumOPCItemAttributes, [&](IEnumOPCItemAttributes* e) {
            if (step == 0)
            {
                OPCITEMATTRIBUTES* fetched = nullptr;
                ULONG count = 0;
                const HRESULT next = e->Next(EnumeratorPage, &fetched, &count);
                // This Next returns one allocated array. Each element is cleared and then the
                // array is freed; a null array skips the loop.
                for (ULONG i = 0; fetched != nullptr && i < count; ++i)
                    ClearOPCITEMATTRIBUTES(&fetched[i]);
                CoTaskMemFree(fetched);
                return next;
            }
            return SkipResetOrClone(e, step, clone);
        });
        break;
    }
    // The kind is read before KeepEnumerator, which may erase the oldest entry. That entry could
    // be the record itself.
    const CEnumeratorRecord::Kind kind = record.kind;
    // KeepEnumerator ignores a null pointer, so steps other than Clone, and a failed Clone, add
    // nothing.
    KeepEnumerator(clone, kind);
    return hr;
}

HRESULT CStressClient::ReleaseEnumerator()
{
    if (m_enumerators.empty())
        return S_FALSE;
    m_enumerators.erase(m_enumerators.begin() + static_cast<std::ptrdiff_t>(std::uniform_int_distribution<size_t>(
                                                    0, m_enumerators.size() - 1)(m_random)));
    return S_OK;
}

HRESULT CStressClient::ItemIORead()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    const std::wstring first = PickItemID(), second = PickItemID();
    LPCWSTR ids[] = {first.c_str(), second.c_str()};
    // The first item is read with a max age of 0 ms and the second with the largest value, which
    // accepts a value of any age.
    DWORD maxAges[] = {0, 0xFFFFFFFF};
    return server->server.Invoke<IOPCItemIO>(IID_IOPCItemIO, [&](IOPCItemIO* io) {
        VARIANT* values = nullptr;
        WORD* qualities = nullptr;
        FILETIME* times = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = io->Read(2, ids, maxAges, &values, &qualities, &times, &errors);
        // The values go through the helper; the other three arrays hold plain data and are simply
        // freed.
        if (values != nullptr)
            FreeVariantArray(2, values);
        FreeTask(qualities);
        FreeTask(times);
        FreeTask(errors);
        return hr;
    });
}

HRESULT CStressClient::ItemIOWrite()
{
    std::shared_ptr<CServerRecord> server = PickServer();
    if (!server)
        return S_FALSE;
    const std::wstring id = PickItemID();
    LPCWSTR ids[] = {id.c_str()};
    // The structure is zeroed so only the value is set: a random VT_I4 from 0 to 99, with quality
    // and time left out.
    OPCITEMVQT vqt{};
    vqt.vDataValue.vt = VT_I4;
    vqt.vDataValue.lVal = static_cast<LONG>(m_random() % 100);
    return server->server.Invoke<IOPCItemIO>(IID_IOPCItemIO, [&](IOPCItemIO* io) {
        HRESULT* errors = nullptr;
        const HRESULT hr = io->WriteVQT(1, ids, &vqt, &errors);
        FreeTask(errors);
        return hr;
    });
}

// ---- the groups' calls -------------------------------------------------------------------

HRESULT CStressClient::AddItems()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    const DWORD count = std::uniform_int_distribution<DWORD>(1, MaxItemsPerCall)(m_random);
    std::vector<std::wstring> ids;
    std::vector<OPCITEMDEF> definitions(count);
    // All IDs are stored before any c_str() is taken, because push_back can reallocate the vector
    // and move the strings. Pointers taken earlier would then dangle.
    for (DWORD i = 0; i < count; ++i)
        ids.push_back(PickItemID());
    for (DWORD i = 0; i < count; ++i)
    {
        definitions[i] = OPCITEMDEF{};
        definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
        definitions[i].bActive = Chance(50);
        // The client handle is the item's index in this call.
        definitions[i].hClient = i;
    }
    std::vector<OPCHANDLE> added;
    const HRESULT hr = group->group.Invoke<IOPCItemMgt>(IID_IOPCItemMgt, [&](IOPCItemMgt* items) {
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT result = items->AddItems(count, definitions.data(), &results, &errors);
        // Only items with a successful per-item result are recorded, and only when both arrays
        // came back.
        for (DWORD i = 0; results != nullptr && errors != nullptr && i < count; ++i)
            if (SUCCEEDED(errors[i]))
                added.push_back(results[i].hServer);
        if (results != nullptr)
            FreeOPCITEMRESULTArray(count, results);
        FreeTask(errors);
        return result;
    });
    // Handles are appended under the group lock until MaxKnownItems is reached; later ones stay on
    // the server unremembered.
    std::lock_guard<std::mutex> lock(group->lock);
    for (OPCHANDLE handle : added)
        if (group->items.size() < MaxKnownItems)
            group->items.push_back(handle);
    return hr;
}

HRESULT CStressClient::RemoveItems()
{
    std::shared_ptr<CGroupRecord> group;
    std::vector<OPCHANDLE> handles;
    if (!PickGroupWithItems(group, handles))
        return S_FALSE;
    {
        // Handles leave the record before the call, so other threads stop picking them. They leave
        // even if RemoveItems then fails, and std::erase removes every copy.
        std::lock_guard<std::mutex> lock(group->lock);
        for (OPCHANDLE handle : handles)
            std::erase(group->items, handle);
    }
    return group->group.Invoke<IOPCItemMgt>(IID_IOPCItemMgt, [&](IOPCItemMgt* items) {
        HRESULT* errors = nullptr;
        const HRESULT hr = items->RemoveItems(static_cast<DWORD>(handles.size()), handles.data(), &errors);
        FreeTask(errors);
        return hr;
    });
}

HRESULT CStressClient::SetName()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    const std::wstring name = PickGroupName();
    return group->group.Invoke<IOPCGroupStateMgt>(IID_IOPCGroupStateMgt,
                                                  [&](IOPCGroupStateMgt* state) { return state->SetName(name.c_str()); });
}

HRESULT CStressClient::CloneGroup()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    const std::wstring name = PickGroupName();
    const bool named = Chance(50);
    IUnknown* clone = nullptr;
    OPCHANDLE handle = 0;
    const HRESULT hr = group->group.Invoke<IOPCGroupStateMgt>(IID_IOPCGroupStateMgt, [&](IOPCGroupStateMgt* state) {
        const HRESULT cloned = state->CloneGroup(named ? name.c_str() : nullptr, IID_IOPCGroupStateMgt, &clone);
        if (clone != nullptr)
        {
            DWORD rate = 0, lcid = 0;
            BOOL active = FALSE;
            LPWSTR text = nullptr;
            LONG bias = 0;
            FLOAT deadband = 0;
            OPCHANDLE client = 0;
            static_cast<IOPCGroupStateMgt*>(clone)->GetState(&rate, &active, &text, &bias, &deadband, &lcid, &client,
                                                             &handle);
            CoTaskMemFree(text);
        }
        return cloned;
    });
    if (clone != nullptr)
        KeepGroup(std::make_shared<CGroupRecord>(clone, handle, group->server));
    return hr;
}

HRESULT CStressClient::SetActive()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    // Only the rate and the active flag are passed; the null pointers leave the other group
    // settings as they were.
    BOOL active = Chance(60);
    DWORD rate = UpdateRates[std::uniform_int_distribution<size_t>(0, std::size(UpdateRates) - 1)(m_random)];
    return group->group.Invoke<IOPCGroupStateMgt>(IID_IOPCGroupStateMgt, [&](IOPCGroupStateMgt* state) {
        DWORD revised = 0;
        return state->SetState(&rate, &revised, &active, nullptr, nullptr, nullptr, nullptr);
    });
}

HRESULT CStressClient::SetItemsActive()
{
    std::shared_ptr<CGroupRecord> group;
    std::vector<OPCHANDLE> handles;
    if (!PickGroupWithItems(group, handles))
        return S_FALSE;
    const BOOL active = Chance(50);
    return group->group.Invoke<IOPCItemMgt>(IID_IOPCItemMgt, [&](IOPCItemMgt* items) {
        HRESULT* errors = nullptr;
        const HRESULT hr = items->SetActiveState(static_cast<DWORD>(handles.size()), handles.data(), active, &errors);
        FreeTask(errors);
        return hr;
    });
}

HRESULT CStressClient::SyncRead()
{
    std::shared_ptr<CGroupRecord> group;
    std::vector<OPCHANDLE> handles;
    if (!PickGroupWithItems(group, handles))
        return S_FALSE;
    const OPCDATASOURCE source = Chance(50) ? OPC_DS_CACHE : OPC_DS_DEVICE;
    return group->group.Invoke<IOPCSyncIO>(IID_IOPCSyncIO, [&](IOPCSyncIO* io) {
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = io->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
        FreeItemStates(static_cast<DWORD>(handles.size()), states);
        FreeTask(errors);
        return hr;
    });
}

HRESULT CStressClient::SyncWrite()
{
    std::shared_ptr<CGroupRecord> group;
    std::vector<OPCHANDLE> handles;
    if (!PickGroupWithItems(group, handles))
        return S_FALSE;
    // VT_I4 values hold no allocated data, so the vector needs no VariantClear afterwards.
    std::vector<VARIANT> values(handles.size());
    for (VARIANT& value : values)
    {
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(m_random() % 100);
    }
    return group->group.Invoke<IOPCSyncIO>(IID_IOPCSyncIO, [&](IOPCSyncIO* io) {
        HRESULT* errors = nullptr;
        const HRESULT hr = io->Write(static_cast<DWORD>(handles.size()), handles.data(), values.data(), &errors);
        FreeTask(errors);
        return hr;
    });
}

HRESULT CStressClient::AsyncRead(bool write)
{
    std::shared_ptr<CGroupRecord> group;
    std::vector<OPCHANDLE> handles;
    if (!PickGroupWithItems(group, handles))
        return S_FALSE;
    // The values are built for both reads and writes; a read does not use them.
    std::vector<VARIANT> values(handles.size());
    for (VARIANT& value : values)
    {
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(m_random() % 100);
    }
    DWORD cancelID = 0;
    // Each client numbers its transactions from 1 upward.
    const DWORD transaction = ++m_transactionID;
    const HRESULT hr = group->group.Invoke<IOPCAsyncIO2>(IID_IOPCAsyncIO2, [&](IOPCAsyncIO2* io) {
        HRESULT* errors = nullptr;
        const DWORD count = static_cast<DWORD>(handles.size());
        const HRESULT result = write ? io->Write(count, handles.data(), values.data(), transaction, &cancelID, &errors)
                                     : io->Read(count, handles.data(), transaction, &cancelID, &errors);
        FreeTask(errors);
        return result;
    });
    // The cancel ID is remembered only when the request was accepted.
    if (SUCCEEDED(hr))
        RememberCancelID(*group, cancelID);
    return hr;
}

HRESULT CStressClient::Refresh()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    DWORD cancelID = 0;
    const OPCDATASOURCE source = Chance(50) ? OPC_DS_CACHE : OPC_DS_DEVICE;
    const DWORD transaction = ++m_transactionID;
    const HRESULT hr = group->group.Invoke<IOPCAsyncIO2>(
        IID_IOPCAsyncIO2, [&](IOPCAsyncIO2* io) { return io->Refresh2(source, transaction, &cancelID); });
    if (SUCCEEDED(hr))
        RememberCancelID(*group, cancelID);
    return hr;
}

HRESULT CStressClient::Cancel()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    DWORD cancelID = 0;
    {
        std::lock_guard<std::mutex> lock(group->lock);
        if (group->cancelIDs.empty())
            return S_FALSE;
        // The ID is removed under the lock, so no two threads take the same one. The cancel itself
        // runs after the lock is released.
        const size_t index = std::uniform_int_distribution<size_t>(0, group->cancelIDs.size() - 1)(m_random);
        cancelID = group->cancelIDs[index];
        group->cancelIDs.erase(group->cancelIDs.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return group->group.Invoke<IOPCAsyncIO2>(IID_IOPCAsyncIO2, [&](IOPCAsyncIO2* io) { return io->Cancel2(cancelID); });
}

HRESULT CStressClient::Advise()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    // The group lock is held for the whole Advise. Checking the cookie, advising and storing the
    // new cookie cannot interleave with another Advise or Unadvise on this record.
    std::lock_guard<std::mutex> lock(group->lock);
    if (group->cookie != 0)
        return S_FALSE;
    // The sink is chosen by a random index passed to GetSink.
    IOPCDataCallback* sink = m_shared.GetSink(static_cast<size_t>(m_random()));
    return group->group.Invoke<IConnectionPointContainer>(IID_IConnectionPointContainer, [&](IConnectionPointContainer* c) {
        IConnectionPoint* point = nullptr;
        HRESULT hr = c->FindConnectionPoint(IID_IOPCDataCallback, &point);
        if (FAILED(hr))
            return hr;
        DWORD cookie = 0;
        hr = point->Advise(sink, &cookie);
        // The connection point is released whether or not Advise succeeded.
        point->Release();
        if (SUCCEEDED(hr))
            group->cookie = cookie;
        return hr;
    });
}

HRESULT CStressClient::Unadvise()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    std::lock_guard<std::mutex> lock(group->lock);
    if (group->cookie == 0)
        return S_FALSE;
    const DWORD cookie = group->cookie;
    // The cookie is cleared before the call, so it is forgotten even if Unadvise fails.
    group->cookie = 0;
    return group->group.Invoke<IConnectionPointContainer>(IID_IConnectionPointContainer, [&](IConnectionPointContainer* c) {
        IConnectionPoint* point = nullptr;
        HRESULT hr = c->FindConnectionPoint(IID_IOPCDataCallback, &point);
        if (FAILED(hr))
            return hr;
        hr = point->Unadvise(cookie);
        point->Release();
        return hr;
    });
}

HRESULT CStressClient::ItemEnumerator()
{
    std::shared_ptr<CGroupRecord> group = PickGroup();
    if (!group)
        return S_FALSE;
    IUnknown* enumerator = nullptr;
    const HRESULT hr = group->group.Invoke<IOPCItemMgt>(
        IID_IOPCItemMgt, [&](IOPCItemMgt* items) { return items->CreateEnumerator(IID_IEnumOPCItemAttributes, &enumerator); });
    KeepEnumerator(enumerator, CEnumeratorRecord::Items);
    return hr;
}

HRESULT CStressClient::ReleaseGroup()
{
    // The group leaves its list and the returned pointer is dropped at once, ending that list's
    // hold on the record.
    return TakeGroup() ? S_OK : S_FALSE;
}
