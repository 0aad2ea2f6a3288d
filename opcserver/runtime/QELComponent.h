// The OPC half of the runtime component: the object every server object, group, leaf
// and channel of the process reaches for shared data. It is the address space, holds
// the defaults for new groups, its own scanning channel "$$Component", the cache
// channel "$$Cache", the channel map, the item property table, the registries of
// connected server objects and groups with the OPC server state, and the leaf totals
// over all channels. The first server starts the IO threads of every channel, the first
// group the scan threads; the last ones stop them again.
//
// Locks, outermost first: the server-set lock (first/last-server transitions, the
// shutdown snapshot, the unload's disconnects), the group-set lock (first/last-group
// transitions), the state lock, the count lock (channels change the totals under their
// own lock). No client is called under the server-set lock: shutdown requests go out
// from a snapshot taken under it.
#pragma once

#include "foundation/mixins/Set.h"
#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/channels/QELCacheChannel.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "opcserver/runtime/QELGroupParameters.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/runtime/QELPropertyTable.h"
#include "platform/Map.h"
#include "platform/String.h"

#include <windows.h>

#include <memory>

class CAbstractGroup;
class CAbstractServer;
class CQELNodeBase;
class CQELProperty;

// The OPC server states the component reports (OPCSERVERSTATE); 0 while no
// configuration is loaded.
inline constexpr DWORD ServerStateNone = 0;
// QueryOrganization: hierarchical.
inline constexpr int DefaultNamespaceType = 1;
// dwBandWidth of the status: not measured.
inline constexpr DWORD UnknownBandWidth = 0xFFFFFFFF;
// What the unload adds to SyncTransactionTimeout while it waits for the calls still
// running in a disconnected server.
inline constexpr DWORD RunningCallGrace = 5000;

class CQELComponent : public CQELComponentBase, public CQELAddressSpace, public CQELGroupParameters
{
public:
    CQELComponent();
    // Requires the channels to be gone and both leaf totals 0.
    ~CQELComponent() override;

    // What nodes and channels ask of the component.
    bool LookupChannel(LPCSTR name, CAbstractDeviceChannel*& channel) override;
    CAbstractChannel* GetCacheChannel() override;
    void DeliverResponse(const CIOResponse& response) override;
    bool FindValueProvider(CQELLeaf* leaf, CQELSignal*& provider) override;
    void OnChannelActiveCountChanged(CQELDeviceChannel* channel, int oldCount) override;
    void OnChannelScannedCountChanged(CQELDeviceChannel* channel, int oldCount) override;
    FILETIME GetCurrentTime() override { return CQELComponentBase::GetCurrentTime(); }

    // Server objects and groups.
    void RegisterServer(CAbstractServer* server);
    // The server must be registered.
    void UnregisterServer(CAbstractServer* server);
    void RegisterGroup(CAbstractGroup* group);
    void UnregisterGroup(CAbstractGroup* group);
    INT_PTR GetServerCount();
    INT_PTR GetGroupCount();

    // Channels. An equal name replaces the earlier entry.
    void AddChannel(CQELDeviceChannel* channel);
    CQELScanningDeviceChannel& GetOwnChannel() { return m_ownChannel; }
    INT_PTR GetChannelCount() const { return m_channels.GetCount(); }
    int GetActiveLeafTotal();
    int GetScannedLeafTotal();

    // Signals: the server registers none.
    bool LookupSignal(LPCSTR name, CQELSignal*& signal);
    // As LookupSignal; a name that is not registered raises CInvalidArgException.
    CQELSignal* GetSignal(LPCSTR name);
    // Takes ownership; the signal must have no component and no owner yet, and the name
    // must be free. The given name replaces the one the signal was built with.
    void AddSignal(LPCSTR name, CQELSignal* signal);
    // Takes ownership under the signal's own name; a signal registered under that name
    // is unlinked and deleted first. Only before the channels are created: they read
    // the registered signals and tell them of their creation.
    void ReplaceSignal(CQELSignal* signal);

    // State and settings.
    void SetServerState(DWORD state) override;
    DWORD GetServerState();
    DWORD GetBandWidth() const { return m_bandWidth; }
    LONG GetDefaultTimeBias() const { return m_defaultTimeBias; }
    int GetNamespaceType() const { return m_namespaceType; }
    // OPC_NS_HIERARCHIAL 1 or OPC_NS_FLAT 2; set before clients browse.
    void SetNamespaceType(int type) { m_namespaceType = type; }
    bool LookupProperty(DWORD id, CQELProperty*& property) const { return m_properties.Lookup(id, property); }
    INT_PTR GetPropertyCount() const { return m_properties.GetCount(); }
    void AddProperty(DWORD id, LPCSTR description, VARTYPE dataType, LPCSTR name);
    CString MakeAutomaticName();

    // The parameters of the lifecycle base, then the group defaults.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;
    // Only the group defaults.
    void Reset() override;

    // Lifecycle steps.
    void OnConfigStateChanged(int oldState) override;
    void CreateChannels() override;
    void TerminateConfiguration() override;
    void AttachRoot() override;
    void InitializeConfiguration() override;
    void DestroyChannels() override;
    void CreateRoot() override;
    void DeleteRoot() override;
    void DetachRoot() override;
    void LoadConfiguration() override;
    void UnloadConfiguration() override;
    void AttachAddressSpace() override;
    void DetachAddressSpace() override;
    void OnSuspendedChanged(bool oldSuspended) override;
    void NotifyShutdown(CString reason) override;
    void EnterSuspendedState() override;
    void ClearRoot() override;
    CQELBranchBase* NewRoot() override;

    // Operations added, in slot order.
    virtual bool MatchVendorFilter(CQELNodeBase* element, LPCSTR vendorFilter);
    virtual void AddOwnChannel();
    virtual void BuildPropertyTable();
    virtual void OnPropertyTableBuilt();
    virtual void OnServerRemoved(CAbstractServer* server);
    virtual void OnServerAdded(CAbstractServer* server);
    virtual void OnFirstGroupAdded();
    virtual void OnFirstServerAdded();
    virtual void OnLastGroupRemoved();
    virtual void OnLastServerRemoved();
    virtual void OnServerStateChanged(DWORD oldState);

protected:
    // Cuts off and destroys the servers that outlived the shutdown request.
    void TakeDownServers();
    // A server still busy past its time is reported as a survived failure.
    virtual void ReportServerOverrun(CAbstractServer* server);

private:
    // The steps of TakeDownServers. The servers' clients are cut off.
    void DisconnectServerClients();
    // Waits until no server has a call running (true), or until SyncTransactionTimeout
    // plus RunningCallGrace have passed on the process time source's tick count (false).
    bool WaitForRunningCalls();
    bool IsAnyServerBusy();
    // ReportServerOverrun for each server still busy.
    void ReportBusyServers();
    // Each server's final release; it unregisters itself.
    void DestroyServers();
    // The caller holds the server-set lock.
    template <class Step>
    void ForEachServer(Step step);
    template <class Step>
    void ForEachChannel(Step step);
    void ChangeTotal(int& total, int delta);
    // The signal's component link := this component; it enters the map under its name.
    void AttachSignal(CQELSignal* signal);
    template <class Step>
    void ForEachSignal(Step step);
    // Unlinks the signal from its component and deletes it; its map entry is the
    // caller's to remove.
    static void DeleteSignal(CQELSignal& signal);
    // Every registered signal, unlinked and deleted; the map is left empty.
    void DeleteSignals();

    int m_activeLeafTotal = 0;
    int m_scannedLeafTotal = 0;
    CSynCriticalSection m_countLock;
    int m_namespaceType = DefaultNamespaceType;
    CQELPropertyTable m_properties;
    DWORD m_serverState = ServerStateNone;
    LONG m_defaultTimeBias = 0;
    DWORD m_bandWidth = UnknownBandWidth;
    CSet<CAbstractServer*, CAbstractServer*> m_servers;
    CSynCriticalSection m_serverLock;
    CSet<CAbstractGroup*, CAbstractGroup*> m_groups;
    CSynCriticalSection m_groupLock;
    CMap<CString, LPCSTR, CQELDeviceChannel*, CQELDeviceChannel*> m_channels{10};
    std::unique_ptr<CQELCacheChannel> m_cacheChannel;
    CMap<CString, LPCSTR, CQELSignal*, CQELSignal*> m_signals{10};
    int m_automaticNameCounter = 0;
    // The component's own channel; a member, not a base, so that its operations and
    // the component's never meet under one name. Leaves that name no channel use it.
    CQELScanningDeviceChannel m_ownChannel{ComponentChannelName};
};
