// The OPC group: a client's named collection of items with an update rate, an active
// flag, a deadband and a keep-alive time. It owns its items (CQELItem) and the
// transactions (CQELTransaction) its calls run, keeps its items in the process-wide
// item-handle map, and takes the IO responses of its transactions from the server's
// IO-completion thread.
//
// Subscriptions: the group computes when its next data-change check and keep-alive fall
// due and tells its server, whose periodic-callback thread then runs the check or the
// keep-alive here. Every callback goes through the callback link (the group's own
// IOPCDataCallback), which fans it out to each sink connected at the connection point.
//
// Every COM method runs behind the exception barrier and holds the group's lock for its
// whole body, a synchronous device wait included. Remove runs under the same lock, so a
// call under way ends before the group goes out of service. Callbacks are made with no
// group, item or map lock held; the sink list has a lock of its own.
//
// The group holds a reference to itself (the callback link) from FinalConstruct until
// Remove, so a group lives while its server keeps it, whatever its clients release.
// After Remove it never calls its server again.
#pragma once

#include "foundation/com/HResultTrap.h"
#include "foundation/mixins/Named.h"
#include "foundation/mixins/Set.h"
#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/base/OPCGroupParameters.h"
#include "opcserver/objects/GroupCallOutputs.h"
#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/LockedItem.h"
#include "opcserver/runtime/QELGroupParameters.h"
#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"
#include "platform/ComTaskMemPtr.h"
#include "platform/ConnectionPointContainerImpl.h"
#include "platform/ConnectionPointImpl.h"

#include "idl/OpcDa.h"
#include "idl/OpcError.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

class CAbstractGroupServer;
class CIOResponse;
class CQELComponent;
class CQELItem;
class CQELTransaction;

// Update rates and keep-alive times are revised up to these floors; 0 asks for the
// default rate, and a keep-alive of 0 is off.
inline constexpr DWORD DefaultUpdateRate = 50;
inline constexpr DWORD MinUpdateRate = 5;
inline constexpr DWORD MinKeepAliveTime = 100;
// Effective period of an inactive group.
inline constexpr DWORD NoEffectivePeriod = 0xFFFFFFFF;
// Due time of a callback that is not scheduled; last update or callback time of none.
inline constexpr LONGLONG NeverDue = INT64_MAX;
inline constexpr LONGLONG NoCallbackTime = 0;
// The first data-change check of a group that became active.
inline constexpr LONGLONG FirstCheckDelay = 20;

class CQELGroup : public CNamed,
                  public COPCGroupParameters,
                  public IConnectionPointContainerImpl<CQELGroup>,
                  public IConnectionPointImpl<CQELGroup, &IID_IOPCDataCallback>,
                  public CAbstractGroup,
                  public IOPCItemMgt,
                  public IOPCDataCallback,
                  public IOPCAsyncIO3,
                  public IOPCGroupStateMgt2,
                  public IOPCItemDeadbandMgt,
                  public IOPCSyncIO2,
                  public CQELGroupParameters,
                  public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CQELGroup)
        COM_INTERFACE_ENTRY(IOPCItemMgt)
        COM_INTERFACE_ENTRY2(IOPCGroupStateMgt, IOPCGroupStateMgt2)
        COM_INTERFACE_ENTRY2(IOPCSyncIO, IOPCSyncIO2)
        COM_INTERFACE_ENTRY2(IOPCAsyncIO2, IOPCAsyncIO3)
        COM_INTERFACE_ENTRY(IOPCDataCallback)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
        COM_INTERFACE_ENTRY(IOPCAsyncIO3)
        COM_INTERFACE_ENTRY(IOPCGroupStateMgt2)
        COM_INTERFACE_ENTRY(IOPCItemDeadbandMgt)
        COM_INTERFACE_ENTRY(IOPCSyncIO2)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQELGroup)
        CONNECTION_POINT_ENTRY(IID_IOPCDataCallback)
    END_CONNECTION_POINT_MAP()

    // An item of this group looked up in the item-handle map, held for a scope.
    class CLockedOwnItem
    {
    public:
        CLockedOwnItem(CQELGroup& group, DWORD itemHandle);
        explicit operator bool() const noexcept { return m_item != nullptr; }
        CQELItem* operator->() const noexcept { return m_item; }
        CQELItem* Get() const noexcept { return m_item; }

    private:
        CLockedItem m_lock;
        CQELItem* m_item = nullptr;
    };

    CQELGroup();
    // Requires the group removed (inactive, no self-reference).
    ~CQELGroup() override;

    HRESULT FinalConstruct();
    // A group its server never removed goes out of service now.
    void FinalRelease();
    // Out of service: inactive, callbacks off, removed, items removed, pending
    // transactions cancelled and deleted, callback link released. Under the group's lock.
    void Remove();

    // The plain rename, without the server's name check; IOPCGroupStateMgt::SetName is
    // the client's, through the server's name map.
    void SetNameUnchecked(LPCSTR name) { CNamed::SetName(name); }

    // Registration by the server.
    CAbstractGroupServer* GetServer() const { return m_server; }
    void SetServer(CAbstractGroupServer* server) { m_server = server; }
    void SetComponent(CQELComponent* component) { m_component = component; }
    CQELComponent* GetComponent() const { return m_component; }
    void SetServerHandle(DWORD handle) { m_serverHandle = handle; }
    bool IsClientVisible() const { return m_clientVisible; }
    void SetClientVisible(bool visible) { m_clientVisible = visible; }

    // What the channels ask.
    DWORD GetServerHandle() const override { return m_serverHandle; }
    CAbstractComponent* GetGroupComponent() const override;
    void QueueResponse(const CIOResponse& response) override;
    // On the server's IO-completion thread: stores the answer in its transaction and
    // wakes a synchronous caller once the last one is in.
    void ProcessIOResponse(const CIOResponse& response);

    // Plain state; the setters with hooks run them on a change.
    DWORD GetClientHandle() const { return m_clientHandle; }
    void SetClientHandle(DWORD handle) { m_clientHandle = handle; }
    LONG GetTimeBias() const { return m_timeBias; }
    void SetTimeBias(LONG minutes) { m_timeBias = minutes; }
    DWORD GetUpdateRate() const { return m_updateRate; }
    DWORD GetEffectivePeriod() const { return m_effectivePeriod; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active);
    DWORD GetKeepAliveTime() const { return m_keepAliveTime; }
    bool IsRemoved() const { return m_removed; }
    void SetRemoved(bool removed) { m_removed = removed; }
    bool AreCallbacksEnabled() const { return m_callbacksEnabled; }
    void SetCallbacksEnabled(bool enabled) { m_callbacksEnabled = enabled; }
    void SetKeepAliveTime(DWORD milliseconds);
    bool HasActiveItem();
    INT_PTR GetItemCount() const { return m_items.GetCount(); }
    IOPCItemMgt* GetItemMgt() { return this; }
    // The server handles of the items, in the item set's order.
    std::vector<DWORD> ListItemHandles();
    void SetUpdateRate(DWORD requested);
    void SetEffectivePeriod(DWORD period);
    void RecomputeEffectivePeriod();

    // Both halves of the parameters.
    void Reset() override;
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    // Scheduling of the callbacks; times in ms of the tick clock. The due times are read
    // by the server without the group's lock.
    LONGLONG GetUpdateDueTime() const { return m_updateDue.load(); }
    LONGLONG GetKeepAliveDueTime() const { return m_keepAliveDue.load(); }
    LONGLONG GetLastUpdateTick() const { return m_lastUpdateTick; }
    LONGLONG GetLastCallbackTick() const { return m_lastCallbackTick; }
    void SetLastUpdateTick(LONGLONG time);
    void SetLastCallbackTick(LONGLONG time);
    void RecomputeUpdateDueTime();
    void RecomputeKeepAliveDueTime();
    void SetUpdateDueTime(LONGLONG time);
    void SetKeepAliveDueTime(LONGLONG time);

    // The steps of the server's periodic-callback thread, which holds a reference.
    void RunDataChangeCallback();
    void RunKeepAliveCallback();

    // Sending through the callback link; nothing once the group is removed.
    HRESULT GetDataCallback(IOPCDataCallback** callback);
    bool HasConnectedSink();
    void SendDataChange(DWORD transactionID, HRESULT masterQuality, HRESULT masterError, DWORD count,
                        OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                        HRESULT* errors);
    void SendReadComplete(DWORD transactionID, HRESULT masterQuality, HRESULT masterError, DWORD count,
                          OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities, FILETIME* timeStamps,
                          HRESULT* errors);
    void SendWriteComplete(DWORD transactionID, HRESULT masterError, DWORD count, OPCHANDLE* clientHandles,
                           HRESULT* errors);
    void SendCancelComplete(DWORD transactionID);
    void SendTransactionComplete(int kind, DWORD transactionID, HRESULT masterQuality, HRESULT masterError,
                                 DWORD count, OPCHANDLE* clientHandles, VARIANT* values, WORD* qualities,
                                 FILETIME* timeStamps, HRESULT* errors);

    // Asynchronous IO steps, under the group's lock.
    HRESULT RunAsyncTransaction(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* handles, const DWORD* maxAges,
                                const VARIANT* values, const OPCITEMVQT* vqts, DWORD transactionID,
                                DWORD* cancelID, HRESULT* errors);
    HRESULT RefreshActiveItems(DWORD maxAge, DWORD transactionID, DWORD* cancelID);

    // IConnectionPointContainer: the removed group and argument rules of the group.
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

    // IOPCDataCallback: each call goes to every connected sink in the sink list's order.
    STDMETHOD(OnDataChange)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                            DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                            FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnReadComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMasterquality, HRESULT hrMastererror,
                              DWORD dwCount, OPCHANDLE* phClientItems, VARIANT* pvValues, WORD* pwQualities,
                              FILETIME* pftTimeStamps, HRESULT* pErrors) override;
    STDMETHOD(OnWriteComplete)(DWORD dwTransid, OPCHANDLE hGroup, HRESULT hrMastererr, DWORD dwCount,
                               OPCHANDLE* pClienthandles, HRESULT* pErrors) override;
    STDMETHOD(OnCancelComplete)(DWORD dwTransid, OPCHANDLE hGroup) override;

    // IOPCAsyncIO2 and IOPCAsyncIO3
    STDMETHOD(Read)(DWORD dwCount, OPCHANDLE* phServer, DWORD dwTransactionID, DWORD* pdwCancelID,
                    HRESULT** ppErrors) override;
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, DWORD dwTransactionID,
                     DWORD* pdwCancelID, HRESULT** ppErrors) override;
    STDMETHOD(Refresh2)(OPCDATASOURCE dwSource, DWORD dwTransactionID, DWORD* pdwCancelID) override;
    STDMETHOD(Cancel2)(DWORD dwCancelID) override;
    STDMETHOD(SetEnable)(BOOL bEnable) override;
    STDMETHOD(GetEnable)(BOOL* pbEnable) override;
    STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, DWORD dwTransactionID,
                          DWORD* pdwCancelID, HRESULT** ppErrors) override;
    STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, DWORD dwTransactionID,
                        DWORD* pdwCancelID, HRESULT** ppErrors) override;
    STDMETHOD(RefreshMaxAge)(DWORD dwMaxAge, DWORD dwTransactionID, DWORD* pdwCancelID) override;

    // IOPCItemDeadbandMgt
    STDMETHOD(SetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT* pPercentDeadband,
                               HRESULT** ppErrors) override;
    STDMETHOD(GetItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, FLOAT** ppPercentDeadband,
                               HRESULT** ppErrors) override;
    STDMETHOD(ClearItemDeadband)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;

    // IOPCGroupStateMgt
    STDMETHOD(GetState)(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias, FLOAT* pPercentDeadband,
                        DWORD* pLCID, OPCHANDLE* phClientGroup, OPCHANDLE* phServerGroup) override;
    STDMETHOD(SetState)(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive, LONG* pTimeBias,
                        FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) override;
    STDMETHOD(SetName)(LPCWSTR szName) override;
    STDMETHOD(CloneGroup)(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) override;
    // IOPCGroupStateMgt2
    STDMETHOD(SetKeepAlive)(DWORD dwKeepAliveTime, DWORD* pdwRevisedKeepAliveTime) override;
    STDMETHOD(GetKeepAlive)(DWORD* pdwKeepAliveTime) override;

    // IOPCItemMgt
    STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                        HRESULT** ppErrors) override;
    STDMETHOD(ValidateItems)(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL bBlobUpdate,
                             OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) override;
    STDMETHOD(RemoveItems)(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) override;
    STDMETHOD(SetActiveState)(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) override;
    STDMETHOD(SetClientHandles)(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient, HRESULT** ppErrors) override;
    STDMETHOD(SetDatatypes)(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                            HRESULT** ppErrors) override;
    STDMETHOD(CreateEnumerator)(REFIID riid, LPUNKNOWN* ppUnk) override;

    // IOPCSyncIO and IOPCSyncIO2
    STDMETHOD(Read)(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer, OPCITEMSTATE** ppItemValues,
                    HRESULT** ppErrors) override;
    STDMETHOD(Write)(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) override;
    STDMETHOD(ReadMaxAge)(DWORD dwCount, OPCHANDLE* phServer, DWORD* pdwMaxAge, VARIANT** ppvValues,
                          WORD** ppwQualities, FILETIME** ppftTimeStamps, HRESULT** ppErrors) override;
    STDMETHOD(WriteVQT)(DWORD dwCount, OPCHANDLE* phServer, OPCITEMVQT* pItemVQT, HRESULT** ppErrors) override;

    // Item management steps, under the group's lock.
    HRESULT AddOrValidateItems(bool add, DWORD count, OPCITEMDEF* definitions, OPCITEMRESULT** results,
                               HRESULT** errors);
    HRESULT AddOrValidateItem(bool add, const OPCITEMDEF& definition, OPCITEMRESULT& result);
    HRESULT RemoveItem(DWORD itemHandle);

    // Synchronous IO steps, under the group's lock.
    HRESULT ReadFromCache(DWORD count, const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors);
    HRESULT ReadFromDevice(DWORD count, const OPCHANDLE* handles, OPCITEMSTATE* states, HRESULT* errors);
    HRESULT WriteToDevice(DWORD count, const OPCHANDLE* handles, const VARIANT* values, const OPCITEMVQT* vqts,
                          HRESULT* errors);
    HRESULT ReadWithMaxAge(DWORD count, const OPCHANDLE* handles, const DWORD* maxAges, VARIANT* values,
                           WORD* qualities, FILETIME* timeStamps, HRESULT* errors);

    // Operations in slot order.
    virtual void OnKeepAliveChanged(DWORD oldTime);
    virtual void OnActiveChanged(bool oldActive);
    virtual bool CancelTransaction(CQELTransaction* transaction);
    // NULL when memory runs out.
    virtual CQELItem* CreateItem();
    virtual CQELTransaction* CreateTransaction();
    virtual void OnEffectivePeriodChanged(DWORD oldPeriod);
    virtual DWORD ReviseKeepAlive(DWORD milliseconds);
    virtual DWORD ReviseUpdateRate(DWORD milliseconds);
    virtual void OnLastCallbackTickChanged(LONGLONG oldTime);
    virtual void OnLastUpdateTickChanged(LONGLONG oldTime);
    virtual void OnKeepAliveDueChanged(LONGLONG oldTime);
    virtual void OnUpdateDueChanged(LONGLONG oldTime);

private:
    // Runs a transaction through the channels and waits for it at most the group's
    // SyncTransactionTimeout; it is out of the transaction map when this returns.
    HRESULT RunSyncTransaction(int kind, DWORD maxAge, DWORD count, const OPCHANDLE* handles, const DWORD* maxAges,
                               const VARIANT* values, const OPCITEMVQT* vqts, std::unique_ptr<CQELTransaction>& out);
    HRESULT WriteItems(DWORD count, OPCHANDLE* handles, const VARIANT* values, const OPCITEMVQT* vqts,
                       HRESULT** ppErrors);
    // Runs step(item) for each handle found, OPC_E_INVALIDHANDLE for the others.
    template <class Step>
    HRESULT ForEachHandle(DWORD count, const OPCHANDLE* handles, HRESULT** ppErrors, Step step);
    // Takes a half-added item out again: map entry, leaf link, object.
    void DiscardItem(CQELItem* item, DWORD handle, bool linkedToLeaf);
    void CancelPendingTransactions();
    HRESULT CopyItemsTo(IUnknown* clone, const std::vector<OPCITEMDEF>& definitions);
    // The checks of a call on a list of item handles, in order: the errors output
    // cleared, a removed group fails, then the count, the handles, the method's own
    // array and the errors output.
    HRESULT CheckItemsCall(DWORD count, const OPCHANDLE* handles, bool ownArrayGiven, HRESULT** ppErrors);
    // The checks the asynchronous calls share, in order: the cancel ID output cleared, a
    // removed group fails, then the method's own arguments and the cancel ID output.
    HRESULT CheckAsyncCall(bool argumentsValid, DWORD* cancelID);
    // Step 1 of the four asynchronous reads and writes: checks, then the transaction.
    // ownArrayGiven: the values, ages or VQTs of the method, where it has them.
    HRESULT StartAsyncItems(int kind, DWORD count, OPCHANDLE* handles, bool ownArrayGiven, const DWORD* maxAges,
                            const VARIANT* values, const OPCITEMVQT* vqts, DWORD transactionID, DWORD* cancelID,
                            HRESULT** ppErrors);
    HRESULT StartRefresh(DWORD maxAge, DWORD transactionID, DWORD* cancelID);
    // The periodic step's part under the group's lock: the changed values collected;
    // false when nothing is to be sent.
    class CCallbackArrays;
    bool CollectChangedValues(CCallbackArrays& arrays);
    // Calls send(sink) on each connected sink's IOPCDataCallback in the list's order.
    template <class Send>
    HRESULT FanOut(Send send);

    CQELComponent* m_component = nullptr;
    bool m_clientVisible = true;
    DWORD m_keepAliveTime = 0;
    bool m_active = false;
    CAbstractGroupServer* m_server = nullptr;
    LONG m_timeBias = 0;
    DWORD m_clientHandle = 0;
    DWORD m_serverHandle = 0;
    bool m_public = false;
    bool m_removed = false;
    bool m_callbacksEnabled = true;
    DWORD m_updateRate = NoEffectivePeriod;
    CSet<CQELItem*, CQELItem*> m_items;
    DWORD m_effectivePeriod = NoEffectivePeriod;
    // The callback link: the group's own IOPCDataCallback, with the group's reference
    // to itself; read by the callback threads under its own lock.
    CComPtr<IOPCDataCallback> m_callbackLink;
    CSynCriticalSection m_callbackLinkLock;
    LONGLONG m_lastUpdateTick = NoCallbackTime;
    LONGLONG m_lastCallbackTick = NoCallbackTime;
    std::atomic<LONGLONG> m_updateDue{NeverDue};
    std::atomic<LONGLONG> m_keepAliveDue{NeverDue};
};

template <class Step>
HRESULT CQELGroup::ForEachHandle(DWORD count, const OPCHANDLE* handles, HRESULT** ppErrors, Step step)
{
    CComTaskMemPtr<HRESULT> errors;
    if (!errors.Allocate(count))
        return CHECK_HRESULT(E_OUTOFMEMORY);
    for (DWORD i = 0; i < count; ++i)
    {
        CLockedOwnItem item(*this, handles[i]);
        errors.Get()[i] = item ? step(i, *item.Get()) : OPC_E_INVALIDHANDLE;
    }
    const HRESULT result = ResultOfItems(count, errors.Get());
    *ppErrors = errors.Detach();
    return result;
}
