// The data item of the address space, the thing an OPC item refers to. It holds the
// settings clients see (access rights, canonical type, EU range, addable), a value
// cache (value, quality, timestamp, result and the tick time of the store), the items
// that refer to it with the scan period they ask for, its item properties, and the link
// to the device channel that reads and writes it.
//
// ReadDevice and WriteDevice are the seam to the drivers: this class answers a read
// from its cache and stores a write in it; driver leaves override both to reach their
// devices. The channel calls them on its IO and scan threads.
//
// Items and scan period: the first item connects the leaf to the channel named by its
// channel name (scheduled without a rate); the scan period is the smallest update
// period of the items (0xFFFFFFFF without an active one) and every change of it goes to
// the channel; the last item removed falls back to 0xFFFFFFFF and disconnects.
// The leaf is in use exactly while it has items, and then it has a channel.
#pragma once

#include "foundation/mixins/Set.h"
#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "opcserver/runtime/QELLeafPropertyMap.h"
#include "platform/String.h"

#include <windows.h>

#include <cstdint>
#include <memory>

class CAbstractChannel;
class CAbstractComponent;
class CAbstractDeviceChannel;
class CAbstractItem;
class CIORequest;
class CQELSignal;
class CQELTag;

// The component's own scanning channel: the channel of a leaf that names none.
inline constexpr char ComponentChannelName[] = "$$Component";
// Cache time of a leaf that has never stored a value.
inline constexpr LONGLONG CacheTimeNever = INT64_MAX;
// Settings of a new leaf.
inline constexpr DWORD DefaultLeafAccessRights = 3; // readable and writeable
inline constexpr VARTYPE DefaultCanonicalDataType = VT_I4;
inline constexpr double DefaultEULow = 0.0;
inline constexpr double DefaultEUHigh = 100.0;
// EU types of an item's attributes.
inline constexpr DWORD EUTypeNone = 0;
inline constexpr DWORD EUTypeAnalog = 1;
inline constexpr DWORD EUTypeEnumerated = 2;
// Quality a plain leaf gives a written value that comes without one.
inline constexpr WORD WrittenValueQuality = 0xC0;

class CQELLeaf : public CQELLeafBase
{
public:
    explicit CQELLeaf(LPCSTR name);
    // Requires the leaf not to be in use.
    ~CQELLeaf() override;

    // Settings: written while the configuration loads, read without a lock afterwards.
    // A setter given the current value does nothing; a change runs its hook.
    DWORD GetAccessRights() const { return m_accessRights; }
    void SetAccessRights(DWORD rights);
    bool IsAddable() const { return m_addable; }
    void SetAddable(bool addable);
    VARTYPE GetCanonicalDataType() const { return m_canonicalDataType; }
    void SetCanonicalDataType(VARTYPE type);
    // No hook.
    void SetEURange(double low, double high);
    // Both require an analog leaf.
    void GetEULimits(double& low, double& high);
    double GetEUSpan();
    // Type 0: VT_EMPTY; type 1: VT_ARRAY|VT_R8 {low, high} or E_OUTOFMEMORY; type 2: E_NOTIMPL.
    HRESULT GetEUInfo(VARIANT* info);
    ULONG GetReadConversionFlags() const { return m_readConversionFlags; }
    void SetReadConversionFlags(ULONG flags) { m_readConversionFlags = flags; }
    ULONG GetWriteConversionFlags() const { return m_writeConversionFlags; }
    void SetWriteConversionFlags(ULONG flags) { m_writeConversionFlags = flags; }
    CString GetChannelName() const { return m_channelName; }
    void SetChannelName(LPCSTR name) { m_channelName = name; }
    CString GetSignalName() const { return m_signalName; }
    void SetSignalName(LPCSTR name) { m_signalName = name; }
    // The leaf's own simulation signal, owned by the leaf: the component reads a
    // simulated leaf through it when the leaf names no signal. Setting one deletes the
    // one before; the new one is linked to the leaf's component while it is attached.
    // A signal that has an owner already is refused (CInvalidArgException, no change).
    CQELSignal* GetValueProvider() const { return m_valueProvider.get(); }
    void SetValueProvider(CQELSignal* signal);

    // State read by the channels and groups.
    DWORD GetScanPeriod() const { return m_scanPeriod; }
    bool IsInUse();
    CAbstractDeviceChannel* GetChannel();
    INT_PTR GetItemCount();

    // The cache, under the lock: the store's tick time, a copy of the record, the result.
    void GetCache(LONGLONG& tickTime, CVTQ& vtq, HRESULT& result);
    // Stores the three and refreshes the value properties, all under the lock.
    void UpdateCache(LONGLONG tickTime, const CVTQ& vtq, HRESULT result);
    // Queues a copy of one request of a transaction on the leaf's device channel when
    // the item needs the device, else on the component's cache channel. The request
    // must be this leaf's and the leaf in an address space.
    void SubmitRequest(CIORequest& request, bool deviceAccess);
    // Whether SubmitRequest would find a channel for the request now, so a transaction
    // can refuse before it queues any of its requests.
    bool CanTakeRequest(bool deviceAccess);

    // Called by the groups as items come and go and by the items when their period
    // changes; each under the lock.
    void AddItem(CAbstractItem* item);
    void RemoveItem(CAbstractItem* item);
    void OnItemPeriodChanged(CAbstractItem* item, DWORD oldPeriod);

    // Item properties, under the lock.
    bool GetFirstPropertyID(POSITION& position, DWORD& id);
    bool GetNextPropertyID(POSITION& position, DWORD& id);
    bool LookupPropertyValue(DWORD id, LCID lcid, VARIANT* value);
    // No property of a leaf has an item ID; the text is never written.
    HRESULT GetPropertyItemID(DWORD id, CString& itemID);
    void SetPropertyValue(DWORD id, const VARIANT& value);

    // Node operations.
    CString GetBrowseName(LCID lcid) override;
    void OnParentChanged() override;
    void OnAttached() override;
    void OnDetached() override;
    using CQELNodeBase::OnParentChanged;

    // Leaf operations, in slot order.
    virtual void OnInUseChanged(bool oldInUse);
    // Every type that IsValidVariantType accepts, VT_EMPTY included.
    virtual bool IsDataTypeSupported(VARTYPE type);
    // For a client: VT_EMPTY changes nothing; a failure sets quality 0 and keeps the value.
    virtual void ConvertToRequestedType(VARTYPE type, CVTQ& vtq, HRESULT& result);
    // For a write: VT_EMPTY as the type changes nothing; a VT_EMPTY value and a type
    // mismatch give OPC_E_BADTYPE; other failures pass through.
    virtual void ConvertToCanonicalType(VARTYPE type, VARIANT& value, HRESULT& result);
    virtual INT_PTR GetPropertyCount();
    // A new schedule entry for this leaf, owned by the channel that asked.
    virtual CQELTag* CreateTag();
    virtual bool GetPropertyValue(DWORD id, LCID lcid, VARIANT* value, HRESULT& result);
    // 1 (analog) for a numeric canonical type, else 0.
    virtual DWORD GetEUType();
    virtual void ListPropertyIDs(DWORD* ids);
    // Called by the device channel after every read of the leaf.
    virtual void PostProcessRead(CVTQ& vtq, HRESULT& result);
    // The device read: a copy of the cache and its result.
    virtual void ReadDevice(CVTQ& vtq, HRESULT& result);
    // The device write of a value already in the canonical type: stamped with the
    // component clock unless the timestamp is given, quality 0xC0 unless given, then
    // stored in the cache; S_OK. Requires the value-given flag.
    virtual void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result);
    virtual void ConnectToChannel();
    // In place; a success of another type than asked gives E_FAIL and keeps the value.
    virtual HRESULT ChangeType(VARIANT& value, ULONG flags, VARTYPE type);
    virtual void OnAccessRightsChanged(DWORD oldRights);
    virtual void OnAddableChanged(bool oldAddable);
    virtual void OnCanonicalDataTypeChanged(VARTYPE oldType);
    virtual void OnFirstItemAdded();
    virtual void OnLastItemRemoved();
    virtual void OnScanPeriodChanged(DWORD oldPeriod);
    virtual void DisconnectFromChannel();
    virtual void RefreshValueProperties();
    virtual void RefreshProperties();

protected:
    // The browse name follows the name.
    void OnNameChanged(const CString& oldName) override;

    // The component this leaf is attached to; requires one.
    CAbstractComponent* GetAttachedComponent();
    CSynCriticalSection& GetLock() { return m_lock; }

private:
    void SetScanPeriod(DWORD period);
    void RecomputeScanPeriod();
    bool IsInAddressSpace() const { return GetAddressSpace() != nullptr; }
    // Under the leaf's lock: the channel a request goes to, or NULL.
    CAbstractChannel* FindRequestTarget(bool deviceAccess);

    CString m_signalName;
    CAbstractDeviceChannel* m_channel = nullptr;
    CString m_channelName = ComponentChannelName;
    CString m_browseName;
    bool m_inUse = false;
    CQELLeafPropertyMap m_properties;
    bool m_addable = true;
    DWORD m_accessRights = DefaultLeafAccessRights;
    VARTYPE m_canonicalDataType = DefaultCanonicalDataType;
    double m_euLow = DefaultEULow;
    double m_euHigh = DefaultEUHigh;
    ULONG m_readConversionFlags = 0;
    ULONG m_writeConversionFlags = 0;
    CSet<CAbstractItem*, CAbstractItem*> m_items;
    DWORD m_scanPeriod;
    LONGLONG m_cacheTime = CacheTimeNever;
    CVTQ m_cache;
    HRESULT m_cacheResult = S_OK;
    CSynCriticalSection m_lock;
    std::unique_ptr<CQELSignal> m_valueProvider;
};
