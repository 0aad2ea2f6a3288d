/*
 * Runtime core of a component. It counts registered server objects and groups: the first server
 * connects the cache channel and every device channel, the last one disconnects them, and the
 * first and last group start and stop the channels' scan threads. It owns the named signals and
 * the device channels it registers (except m_ownChannel, a member), keeps the active and scanned
 * leaf totals under m_countLock, and maps the configuration state to the OPC server state. On
 * unload it cuts off clients, waits for running calls and destroys leftover servers before the
 * base tears down, and root work goes to both bases in a fixed order.
 */
#include "opcserver/runtime/QELComponent.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/threads/ThreadErrorSink.h"
#include "foundation/time/TimeSource.h"
#include "idl/OpcDa.h"
#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/AbstractServer.h"
#include "opcserver/runtime/QELModule.h"
#include "opcserver/runtime/QELProperty.h"
#include "opcserver/runtime/QELRoot.h"
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/runtime/QELTreeGuard.h"
#include "opcserver/runtime/ResponseDelivery.h"
#include "opcserver/runtime/ShutdownRequestSender.h"
#include "platform/ComPtr.h"
#include "platform/InvalidArgException.h"

#include <vector>

namespace
{
// How often the unload looks again whether a disconnected server's calls have ended.
constexpr DWORD RunningCallPoll = 10;
// Name under which unload overruns are reported to the error sink.
constexpr char UnloadThreadName[] = "Configuration unload";
// Format for MakeAutomaticName: the counter value formatted with %d after a fixed prefix.
constexpr char AutomaticNameFormat[] = "@@%d";

} // namespace

CQELComponent::CQELComponent()
{
    // Goes through SetServerState, so that the running and suspended flags follow the state
    // whenever it differs from the stored one.
    SetServerState(ServerStateNone);
}

CQELComponent::~CQELComponent()
{
    // A destructor cannot raise: a broken rule is reported and the signals still go.
    if (m_cacheChannel || !m_channels.IsEmpty() || m_activeLeafTotal != 0 || m_scannedLeafTotal != 0)
        CThreadErrorSink::GetInstance().ReportSurvived(GetServerName(), "Component destroyed with its channels.");
    // Signals were taken over by AttachSignal, so they are deleted here even when channels were
    // left behind.
    DeleteSignals();
}

// ---- what nodes and channels ask ------------------------------------------------------

bool CQELComponent::LookupChannel(LPCSTR name, CAbstractDeviceChannel*& channel)
{
    EnsureArgument(name != nullptr);
    CQELDeviceChannel* found = nullptr;
    // On a miss the caller's pointer is left as it was and false is returned.
    if (!m_channels.Lookup(name, found))
        return false;
    channel = found;
    return true;
}

CAbstractChannel* CQELComponent::GetCacheChannel()
{
    return m_cacheChannel.get();
}

void CQELComponent::DeliverResponse(const CIOResponse& response)
{
    DeliverResponseToGroup(this, response);
}

bool CQELComponent::FindValueProvider(CQELLeaf* leaf, CQELSignal*& provider)
{
    EnsureArgument(leaf != nullptr);
    const CString signalName = leaf->GetSignalName();
    // A leaf that names a signal is resolved only through the component's signal map; only a leaf
    // with an empty signal name falls back to its own provider, and NULL there counts as no
    // provider.
    if (!signalName.IsEmpty())
        return LookupSignal(signalName, provider);
    provider = leaf->GetValueProvider();
    return provider != nullptr;
}

void CQELComponent::ChangeTotal(int& total, int delta)
{
    CSynCriticalSectionLock lock(&m_countLock);
    // The check runs before the change, so a delta that would push the total below zero, such as 3
    // with -4, is caught before total is touched.
    EnsureArgument(total + delta >= 0);
    total += delta;
}

void CQELComponent::OnChannelActiveCountChanged(CQELDeviceChannel* channel, int oldCount)
{
    EnsureArgument(channel != nullptr);
    // The channel reports after its count changed and passes the old value; the difference is
    // added, e.g. old 2 and now 5 adds 3. A report without a change breaks the precondition.
    const int count = channel->GetActiveLeafCount();
    EnsureArgument(count != oldCount);
    ChangeTotal(m_activeLeafTotal, count - oldCount);
}

void CQELComponent::OnChannelScannedCountChanged(CQELDeviceChannel* channel, int oldCount)
{
    EnsureArgument(channel != nullptr);
    const int count = channel->GetScannedLeafCount();
    EnsureArgument(count != oldCount);
    ChangeTotal(m_scannedLeafTotal, count - oldCount);
}

int CQELComponent::GetActiveLeafTotal()
{
    CSynCriticalSectionLock lock(&m_countLock);
    return m_activeLeafTotal;
}

int CQELComponent::GetScannedLeafTotal()
{
    CSynCriticalSectionLock lock(&m_countLock);
    return m_scannedLeafTotal;
}

// ---- server objects and groups --------------------------------------------------------

void CQELComponent::RegisterServer(CAbstractServer* server)
{
    EnsureArgument(server != nullptr);
    CSynCriticalSectionLock lock(&m_serverLock);
    // Both hooks run under m_serverLock before the server joins the set, so OnFirstServerAdded
    // still sees it empty and a concurrent registration waits until the channels are connected.
    if (m_servers.IsEmpty())
        OnFirstServerAdded();
    OnServerAdded(server);
    m_servers.Add(server);
}

void CQELComponent::UnregisterServer(CAbstractServer* server)
{
    EnsureArgument(server != nullptr);
    CSynCriticalSectionLock lock(&m_serverLock);
    // Removing a server that was never registered breaks the precondition; the last-server
    // teardown runs under the lock after the removal.
    EnsureArgument(m_servers.Remove(server));
    OnServerRemoved(server);
    if (m_servers.IsEmpty())
        OnLastServerRemoved();
}

void CQELComponent::RegisterGroup(CAbstractGroup* group)
{
    EnsureArgument(group != nullptr);
    CSynCriticalSectionLock lock(&m_groupLock);
    if (m_groups.IsEmpty())
        OnFirstGroupAdded();
    m_groups.Add(group);
}

void CQELComponent::UnregisterGroup(CAbstractGroup* group)
{
    EnsureArgument(group != nullptr);
    CSynCriticalSectionLock lock(&m_groupLock);
    EnsureArgument(m_groups.Remove(group));
    if (m_groups.IsEmpty())
        OnLastGroupRemoved();
}

INT_PTR CQELComponent::GetServerCount()
{
    CSynCriticalSectionLock lock(&m_serverLock);
    return m_servers.GetCount();
}

INT_PTR CQELComponent::GetGroupCount()
{
    CSynCriticalSectionLock lock(&m_groupLock);
    return m_groups.GetCount();
}

void CQELComponent::OnServerAdded(CAbstractServer* server)
{
    EnsureArgument(server != nullptr);
    server->SetSyncTransactionTimeout(GetSyncTransactionTimeout());
}

void CQELComponent::OnServerRemoved(CAbstractServer* server)
{
    EnsureArgument(server != nullptr);
}

void CQELComponent::OnFirstServerAdded()
{
    // The no-server event stays reset while servers exist and is set again by OnLastServerRemoved;
    // the module lock taken here is paired with the unlock there.
    EnsureArgument(GetNoServerEvent().Reset());
    EnsureArgument(GetModule() != nullptr);
    GetModule()->Lock();
    // Only a component that is not a module service activates and deactivates with its servers.
    if (!IsModuleService())
        Activate();
    EnsureArgument(m_cacheChannel != nullptr);
    // The cache channel connects before the device channels.
    m_cacheChannel->Connect();
    ForEachChannel([](CQELDeviceChannel& channel) { channel.Connect(); });
}

void CQELComponent::OnLastServerRemoved()
{
    // Every IO thread ends within one queue wait; asking all first lets those waits
    // overlap instead of adding up over the channels.
    EnsureArgument(m_cacheChannel != nullptr);
    ForEachChannel([](CQELDeviceChannel& channel) { channel.RequestDisconnect(); });
    m_cacheChannel->RequestDisconnect();
    ForEachChannel([](CQELDeviceChannel& channel) { channel.Disconnect(); });
    m_cacheChannel->Disconnect();
    if (!IsModuleService())
        Deactivate();
    EnsureArgument(GetNoServerEvent().Set());
    EnsureArgument(GetModule() != nullptr);
    GetModule()->Unlock();
}

void CQELComponent::OnFirstGroupAdded()
{
    // Scan threads run only while at least one group exists.
    ForEachChannel([](CQELDeviceChannel& channel) { channel.StartScanThreads(); });
}

void CQELComponent::OnLastGroupRemoved()
{
    // As with the IO threads: ask every scan thread first, so their waits overlap.
    ForEachChannel([](CQELDeviceChannel& channel) { channel.RequestScanThreadsStop(); });
    ForEachChannel([](CQELDeviceChannel& channel) { channel.StopScanThreads(); });
}

template <class Step>
void CQELComponent::ForEachServer(Step step)
{
    // Each caller holds m_serverLock around the walk, because registration and unregistration
    // change the set.
    POSITION position = m_servers.GetStartPosition();
    while (position != nullptr)
        step(*m_servers.GetNext(position));
}

void CQELComponent::NotifyShutdown(CString reason)
{
    // The sinks are called after the lock is left: a client that releases its server
    // from inside the callback must be able to unregister it.
    std::vector<CComPtr<IEnumConnections>> snapshots;
    {
        CSynCriticalSectionLock lock(&m_serverLock);
        ForEachServer([&](CAbstractServer& server) {
            CComPtr<IEnumConnections> connections;
            // Only servers that answer S_OK with an enumerator are notified; the smart pointers in
            // the vector keep each enumerator alive after the lock is left.
            if (server.GetShutdownConnections(&connections) == S_OK && connections)
                snapshots.push_back(connections);
        });
    }
    // Send receives the snapshots by move and waits up to ShutdownCallbackWait; a false result is
    // only reported and the server goes on.
    if (!CShutdownRequestSender::Send(std::move(snapshots), reason, ShutdownCallbackWait))
        CThreadErrorSink::GetInstance().ReportSurvived(
            CShutdownRequestSender::ThreadName, "a client kept its shutdown request waiting; the server goes on without it");
}

void CQELComponent::TakeDownServers()
{
    DisconnectServerClients();
    // Calls that were running when the clients were cut off finish first, outside the
    // lock (a final release under way needs it to unregister).
    if (!WaitForRunningCalls())
        ReportBusyServers();
    // Servers still busy when the wait ran out are reported and then destroyed anyway.
    DestroyServers();
}

void CQELComponent::DisconnectServerClients()
{
    CSynCriticalSectionLock lock(&m_serverLock);
    ForEachServer([](CAbstractServer& server) { server.DisconnectClients(); });
}

bool CQELComponent::WaitForRunningCalls()
{
    const DWORD timeout = GetSyncTransactionTimeout();
    // The bound is the transaction timeout plus RunningCallGrace, clamped at MAXDWORD so the sum
    // cannot wrap: if the grace were 1000, a timeout of 5000 gives 6000, while a timeout of
    // MAXDWORD stays MAXDWORD.
    const DWORD bound = timeout > MAXDWORD - RunningCallGrace ? MAXDWORD : timeout + RunningCallGrace;
    CTimeSource& time = CTimeSource::GetInstance();
    const DWORD start = time.ReadTickCount();
    while (IsAnyServerBusy())
    {
        // Subtracting DWORD tick counts stays correct across the wraparound of the tick counter.
        if (time.ReadTickCount() - start >= bound)
            return false;
        // The lock is free between polls, so a server's final release can unregister it meanwhile.
        Sleep(RunningCallPoll);
    }
    return true;
}

bool CQELComponent::IsAnyServerBusy()
{
    // A server is asked only while it is registered, so never after its final release
    // has deleted it.
    CSynCriticalSectionLock lock(&m_serverLock);
    bool busy = false;
    ForEachServer([&](CAbstractServer& server) {
        // Each server is asked with a timeout of 0; the waiting itself is the polling loop in
        // WaitForRunningCalls.
        if (!server.WaitForCallsToEnd(0))
            busy = true;
    });
    return busy;
}

void CQELComponent::ReportBusyServers()
{
    CSynCriticalSectionLock lock(&m_serverLock);
    ForEachServer([this](CAbstractServer& server) {
        if (!server.WaitForCallsToEnd(0))
            ReportServerOverrun(&server);
    });
}

void CQELComponent::DestroyServers()
{
    CSynCriticalSectionLock lock(&m_serverLock);
    while (!m_servers.IsEmpty())
    {
        // Each pass takes the first server left; the check after Destroy makes sure the set
        // shrinks, since a server still in it would be taken again on the next pass.
        POSITION position = m_servers.GetStartPosition();
        CAbstractServer* server = m_servers.GetNext(position);
        // Its final release removes its groups and unregisters it.
        server->Destroy();
        EnsureArgument(!m_servers.Contains(server));
    }
}

void CQELComponent::ReportServerOverrun(CAbstractServer*)
{
    CThreadErrorSink::GetInstance().ReportSurvived(
        UnloadThreadName, "a server object was still busy when its wait ran out; the unload goes on");
}

// ---- channels and signals -----------------------------------------------------------

template <class Step>
void CQELComponent::ForEachChannel(Step step)
{
    POSITION position = m_channels.GetStartPosition();
    while (position != nullptr)
    {
        CString name;
        CQELDeviceChannel* channel = nullptr;
        m_channels.GetNextAssoc(position, name, channel);
        // A null entry in the map breaks the rule; the step gets a reference.
        EnsureArgument(channel != nullptr);
        step(*channel);
    }
}

void CQELComponent::AddChannel(CQELDeviceChannel* channel)
{
    EnsureArgument(channel != nullptr);
    // The channel is rebound only when it points elsewhere or nowhere.
    if (channel->GetChannelComponent() != static_cast<CAbstractComponent*>(this))
        channel->SetChannelComponent(this);
    m_channels.SetAt(channel->GetName(), channel);
    // The channel's current scanned count joins the total at once, because later changes arrive
    // only as differences.
    ChangeTotal(m_scannedLeafTotal, channel->GetScannedLeafCount());
}

void CQELComponent::AddOwnChannel()
{
    // m_ownChannel is a member: registered like any other channel, but DestroyChannels never
    // deletes it.
    AddChannel(&m_ownChannel);
}

bool CQELComponent::LookupSignal(LPCSTR name, CQELSignal*& signal)
{
    EnsureArgument(name != nullptr);
    CQELSignal* found = nullptr;
    if (!m_signals.Lookup(name, found))
        return false;
    // A signal in the map must point back at this component.
    EnsureArgument(found->GetSignalComponent() == static_cast<CAbstractComponent*>(this));
    signal = found;
    return true;
}

CQELSignal* CQELComponent::GetSignal(LPCSTR name)
{
    CQELSignal* signal = nullptr;
    EnsureArgument(LookupSignal(name, signal));
    return signal;
}

void CQELComponent::AddSignal(LPCSTR name, CQELSignal* signal)
{
    EnsureArgument(name != nullptr && signal != nullptr);
    EnsureArgument(signal->GetSignalComponent() == nullptr && !signal->IsOwned());
    // Leaves may already hold the signal registered under this name: a second one
    // is refused (it stays the caller's) rather than replacing and leaking the first.
    CQELSignal* registered = nullptr;
    EnsureArgument(!m_signals.Lookup(name, registered));
    // The name it is registered under replaces any name the signal held.
    signal->SetName(name);
    AttachSignal(signal);
}

void CQELComponent::ReplaceSignal(CQELSignal* signal)
{
    EnsureArgument(signal != nullptr);
    EnsureArgument(signal->GetSignalComponent() == nullptr && !signal->IsOwned());
    // Replacing is allowed only while no cache channel exists, that is before CreateChannels.
    EnsureArgument(m_cacheChannel == nullptr);
    const CString name = signal->GetName();
    CQELSignal* previous = nullptr;
    if (m_signals.Lookup(name, previous))
    {
        // A signal already under that name leaves the map and is deleted before the new one takes
        // its key.
        m_signals.RemoveKey(name);
        DeleteSignal(*previous);
    }
    AttachSignal(signal);
}

void CQELComponent::AttachSignal(CQELSignal* signal)
{
    // Ownership is taken before the back pointer and the map entry are set; from then on
    // DeleteSignals deletes the signal.
    signal->TakeOwnership();
    signal->SetSignalComponent(this);
    m_signals.SetAt(signal->GetName(), signal);
}

template <class Step>
void CQELComponent::ForEachSignal(Step step)
{
    POSITION position = m_signals.GetStartPosition();
    while (position != nullptr)
    {
        CString name;
        CQELSignal* signal = nullptr;
        m_signals.GetNextAssoc(position, name, signal);
        step(*signal);
    }
}

void CQELComponent::DeleteSignal(CQELSignal& signal)
{
    // The back pointer is cleared first, so the signal no longer names this component while it is
    // destroyed.
    signal.SetSignalComponent(nullptr);
    delete &signal;
}

void CQELComponent::DeleteSignals()
{
    ForEachSignal([](CQELSignal& signal) { DeleteSignal(signal); });
    // Map entries are removed only after every delete, so the walk's position is never
    // invalidated.
    m_signals.RemoveAll();
}

void CQELComponent::CreateChannels()
{
    EnsureArgument(m_cacheChannel == nullptr);
    m_cacheChannel = std::make_unique<CQELCacheChannel>();
    m_cacheChannel->SetChannelComponent(this);
    AddOwnChannel();
    // Both notifications run after the cache channel and m_ownChannel exist, signals before device
    // channels.
    ForEachSignal([](CQELSignal& signal) { signal.OnChannelsCreated(); });
    ForEachChannel([](CQELDeviceChannel& channel) { channel.OnChannelsCreated(); });
}

void CQELComponent::DestroyChannels()
{
    CQELComponentBase::DestroyChannels();
    // After the base teardown, channels and then signals are told, the reverse of the order in
    // CreateChannels.
    ForEachChannel([](CQELDeviceChannel& channel) { channel.OnChannelsDestroying(); });
    ForEachSignal([](CQELSignal& signal) { signal.OnChannelsDestroying(); });
    {
        CSynCriticalSectionLock lock(&m_countLock);
        // Subtracting each channel's scanned count checks the total, which must come out at zero,
        // e.g. a total of 7 with channels of 4 and 3. The check runs under m_countLock, so no
        // count change slips in meanwhile.
        int remaining = m_scannedLeafTotal;
        ForEachChannel([&](CQELDeviceChannel& channel) {
            remaining -= channel.GetScannedLeafCount();
            if (&channel != &m_ownChannel)
                delete &channel;
        });
        m_channels.RemoveAll();
        EnsureArgument(remaining == 0);
        m_scannedLeafTotal = 0;
    }
    if (m_cacheChannel)
    {
        // The cache channel is unbound only if it is still bound, then deleted.
        if (m_cacheChannel->GetChannelComponent() != nullptr)
            m_cacheChannel->SetChannelComponent(nullptr);
        m_cacheChannel.reset();
    }
}

// ---- state, settings and properties -------------------------------------------------

void CQELComponent::SetServerState(DWORD state)
{
    // The state and its hook change under the state lock; an unchanged state triggers nothing.
    CSynCriticalSectionLock lock(&GetStateLock());
    const DWORD old = m_serverState;
    if (old == state)
        return;
    m_serverState = state;
    OnServerStateChanged(old);
}

DWORD CQELComponent::GetServerState()
{
    CSynCriticalSectionLock lock(&GetStateLock());
    return m_serverState;
}

void CQELComponent::OnServerStateChanged(DWORD)
{
    // Running and suspended follow from the OPC status; any other status clears both.
    SetRunning(m_serverState == OPC_STATUS_RUNNING);
    SetSuspended(m_serverState == OPC_STATUS_SUSPENDED);
}

void CQELComponent::OnConfigStateChanged(int)
{
    // Not loaded maps to ServerStateNone, failed to OPC_STATUS_NOCONFIG and loaded to running; any
    // other value raises the invalid-argument exception.
    switch (GetConfigState())
    {
    case ConfigurationNotLoaded: SetServerState(ServerStateNone); break;
    case ConfigurationFailed: SetServerState(OPC_STATUS_NOCONFIG); break;
    case ConfigurationLoaded: SetServerState(OPC_STATUS_RUNNING); break;
    default: ThrowInvalidArgException();
    }
}

void CQELComponent::EnterSuspendedState()
{
    SetServerState(OPC_STATUS_SUSPENDED);
}

void CQELComponent::OnSuspendedChanged(bool)
{
    // Read once, so every channel gets the same decision during the walk.
    const bool suspended = IsSuspended();
    ForEachChannel([suspended](CQELDeviceChannel& channel) {
        if (suspended)
            channel.Pause();
        else
            channel.Resume();
    });
}

void CQELComponent::AddProperty(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name)
{
    m_properties.Add(id, description, dataType, name);
}

void CQELComponent::BuildPropertyTable()
{
    // The standard rows are added in table order.
    for (size_t i = 0; i < CQELPropertyTable::StandardRowCount; ++i)
    {
        const CQELPropertyRow& row = CQELPropertyTable::StandardRows[i];
        AddProperty(row.id, row.description, row.dataType, row.name);
    }
}

void CQELComponent::OnPropertyTableBuilt() {}

CString CQELComponent::MakeAutomaticName()
{
    CString name;
    // Pre-increment: after InitializeConfiguration the first name uses 1, the next one 2.
    name.Format(AutomaticNameFormat, ++m_automaticNameCounter);
    return name;
}

bool CQELComponent::MatchVendorFilter(CQELNodeBase* element, LPCSTR vendorFilter)
{
    // Any non-empty filter matches every element; a null or empty filter breaks the precondition.
    EnsureArgument(element != nullptr && vendorFilter != nullptr && *vendorFilter != '\0');
    return true;
}

void CQELComponent::Load(CAbstractRegistry* store)
{
    // Both parameter sets are loaded and saved, but Reset restores only the group parameters.
    CQELComponentBaseParameters::Load(store);
    CQELGroupParameters::Load(store);
}

void CQELComponent::Save(CAbstractRegistry* store)
{
    CQELComponentBaseParameters::Save(store);
    CQELGroupParameters::Save(store);
}

void CQELComponent::Reset()
{
    CQELGroupParameters::Reset();
}

// ---- configuration ------------------------------------------------------------------

void CQELComponent::InitializeConfiguration()
{
    // The counter restarts with each configuration, so automatic names begin at 1 again.
    m_automaticNameCounter = 0;
    BuildPropertyTable();
    OnPropertyTableBuilt();
}

void CQELComponent::LoadConfiguration()
{
    CQELComponentBase::LoadConfiguration();
    TIME_ZONE_INFORMATION zone{};
    // When the time zone cannot be read, m_defaultTimeBias keeps its previous value.
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID)
        m_defaultTimeBias = zone.Bias;
}

void CQELComponent::UnloadConfiguration()
{
    // Servers that outlived the shutdown request go first, before the tree is guarded:
    // a browse call waiting for the guard is no running call.
    TakeDownServers();
    CQELComponentBase::UnloadConfiguration();
}

void CQELComponent::TerminateConfiguration()
{
    // Signals are deleted before the property table is emptied.
    DeleteSignals();
    m_properties.RemoveAll();
}

void CQELComponent::CreateRoot()
{
    // The component base creates and attaches its root before the address space does.
    CQELComponentBase::CreateRoot();
    CQELAddressSpace::CreateRoot();
}

void CQELComponent::AttachRoot()
{
    CQELComponentBase::AttachRoot();
    CQELAddressSpace::AttachRoot();
}

void CQELComponent::DeleteRoot()
{
    {
        // The address space's root is deleted under the tree write guard, so no browse reads it
        // meanwhile; the component base's root goes after the guard is left.
        CQELTreeWriteAccess tree(false);
        CQELAddressSpace::DeleteRoot();
    }
    CQELComponentBase::DeleteRoot();
}

void CQELComponent::DetachRoot()
{
    // Detaching and clearing run address space first, the reverse of creating and attaching.
    CQELAddressSpace::DetachRoot();
    CQELComponentBase::DetachRoot();
}

void CQELComponent::ClearRoot()
{
    CQELAddressSpace::ClearRoot();
    CQELComponentBase::ClearRoot();
}

CQELBranchBase* CQELComponent::NewRoot()
{
    // A new CQELRoot is returned to the caller.
    return new CQELRoot();
}

void CQELComponent::AttachAddressSpace()
{
    // Attaching the address space binds it to this component; DetachAddressSpace clears that
    // binding.
    SetComponent(this);
}

void CQELComponent::DetachAddressSpace()
{
    SetComponent(nullptr);
}
