// The OPC group: a client's named collection of items with an update rate, an active
// flag, a deadband and a keep-alive time. It owns its items (CQELItem) and the
// transactions (CQELTransaction) its synchronous calls run, keeps its items in the
// process-wide item-handle map, and takes the IO responses of its transactions from the
// server's IO-completion thread.
//
// Every COM method runs behind the exception barrier and holds the group's lock for its
// whole body, a synchronous device wait included. Remove runs under the same lock, so a
// call under way ends before the group goes out of service.
//
// The group holds a reference to itself from FinalConstruct until Remove, so a group
// lives while its server keeps it, whatever its clients release.
#pragma once

#include "foundation/mixins/Named.h"
#include "foundation/mixins/Set.h"
#include "opcserver/base/OPCGroupParameters.h"
#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/LockedItem.h"
#include "opcserver/runtime/QELGroupParameters.h"
#include "platform/ComMap.h"
#include "platform/ComMultiThreadModel.h"
#include "platform/ComObjectRootEx.h"
#include "platform/ComPtr.h"

#include "idl/OpcDa.h"

#include <windows.h>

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

class CQELGroup : public CNamed,
                  public COPCGroupParameters,
                  public CAbstractGroup,
                  public IOPCItemMgt,
                  public IOPCGroupStateMgt2,
                  public IOPCSyncIO2,
                  public CQELGroupParameters,
                  public CComObjectRootEx<CComMultiThreadModel>
{
public:
    BEGIN_COM_MAP(CQELGroup)
        COM_INTERFACE_ENTRY(IOPCItemMgt)
        COM_INTERFACE_ENTRY2(IOPCGroupStateMgt, IOPCGroupStateMgt2)
        COM_INTERFACE_ENTRY2(IOPCSyncIO, IOPCSyncIO2)
        COM_INTERFACE_ENTRY(IOPCGroupStateMgt2)
        COM_INTERFACE_ENTRY(IOPCSyncIO2)
    END_COM_MAP()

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
    // transactions cancelled and deleted, self-reference released. Under the group's lock.
    void Remove();

    // The plain rename, without the server's name check.
    using CNamed::SetName;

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
    CComPtr<IUnknown> m_selfReference;
};
