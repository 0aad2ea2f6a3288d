// One OPC item of a group: the client's view of one leaf, with the client's handle,
// requested type, access path, active flag and optional item deadband, and the last
// value it took up from its leaf as a change.
//
// The group creates, owns and deletes its items and keeps them in the process-wide
// item-handle map. The group's lock guards every field but the last value, its time,
// error and changed flag, which the item's own lock guards: the periodic-callback
// thread, the cache channel and client threads meet there.
//
// Changed flag: set when a change is taken up or the item becomes effective; only
// TakeLastValue(always = false), the data-change collection, clears it. Cache reads go
// through CopyLastValue and never swallow a change the next callback must send.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "opcserver/base/OPCItemParameters.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/AbstractItem.h"

#include "idl/OpcDa.h"

#include <windows.h>

class CAbstractComponent;
class CQELGroup;
class CQELLeaf;

// Update period of an item that is not effective (inactive, or in an inactive group).
inline constexpr DWORD NoUpdatePeriod = 0xFFFFFFFF;
// Last value time of an item that has taken up no value yet.
inline constexpr LONGLONG NoLastValueTime = INT64_MAX;
// Quality of a cache read of an item that is not effective: bad, out of service.
inline constexpr WORD OutOfServiceQuality = 0x1C;
// The range a deadband in percent must lie in.
inline constexpr float MinDeadband = 0.0f;
inline constexpr float MaxDeadband = 100.0f;

bool IsValidDeadband(float percent);

class CQELItem : public COPCItemParameters, public CAbstractItem
{
public:
    CQELItem();
    // Requires the item inactive and out of its group.
    ~CQELItem() override;
    CQELItem(const CQELItem&) = delete;
    CQELItem& operator=(const CQELItem&) = delete;

    // Fields the group fills and reads under its own lock.
    CQELLeaf* GetLeaf() const { return m_leaf; }
    void SetLeaf(CQELLeaf* leaf);
    bool IsActive() const { return m_active; }
    void SetActive(bool active);
    LCID GetLCID() const { return m_lcid; }
    void SetLCID(LCID lcid) { m_lcid = lcid; }
    CAbstractComponent* GetComponent() const { return m_component; }
    void SetComponent(CAbstractComponent* component) { m_component = component; }
    DWORD GetClientHandle() const { return m_clientHandle; }
    void SetClientHandle(DWORD handle) { m_clientHandle = handle; }
    DWORD GetServerHandle() const { return m_serverHandle; }
    void SetServerHandle(DWORD handle) { m_serverHandle = handle; }
    void SetGroup(CQELGroup* group) { m_group = group; }

    // What the leaf and the channels ask.
    DWORD GetUpdatePeriod() const override { return m_updatePeriod; }
    CAbstractGroup* GetGroup() const override;
    void CopyLastValue(CVTQ& vtq, HRESULT& result) override;

    LONGLONG GetLastValueTime();
    // Of the leaf; each requires one.
    DWORD GetAccessRights() const;
    VARTYPE GetCanonicalDataType() const;
    DWORD GetEUType() const;
    double GetEUSpan() const;
    // E_UNEXPECTED without a leaf.
    HRESULT GetEUInfo(VARIANT* info) const;

    // The group's effective period changed: the item's period follows.
    void OnGroupPeriodChanged();

    // The leaf's cache converted to the requested type.
    void ReadLeafValue(LONGLONG& time, CVTQ& vtq, HRESULT& result);
    // Takes up a change from the leaf; true while a change waits to be taken.
    bool UpdateLastValue();
    // always = false: false with the outputs untouched unless a change waits; else the
    // last value and error are copied out and the changed flag cleared.
    bool TakeLastValue(bool always, CVTQ& vtq, HRESULT& result);
    // One item of a synchronous cache read.
    void ReadCachedState(OPCITEMSTATE* state, HRESULT& result);
    bool DeadbandExceeded(const VARIANT& newValue);

    // OPC structures, strings in COM task memory.
    HRESULT GetAttributes(OPCITEMATTRIBUTES* attributes);
    HRESULT GetItemDef(OPCITEMDEF* definition);

    // Item deadband.
    HRESULT SetDeadband(float percent);
    HRESULT GetDeadband(float* percent);
    HRESULT ClearDeadband();
    // The item deadband when set, else the group's; requires a group and an analog item.
    float GetEffectiveDeadband() const;

    // Operations in slot order.
    virtual void OnLeafChanged(CQELLeaf* oldLeaf);
    virtual void OnActiveChanged(bool oldActive);
    virtual bool IsAnalog() const;
    // Under the item lock.
    virtual bool DetectChange(const CVTQ& vtq, HRESULT result);

private:
    void RecomputeUpdatePeriod();

    CAbstractComponent* m_component = nullptr;
    CQELLeaf* m_leaf = nullptr;
    bool m_active = false;
    LCID m_lcid = LOCALE_SYSTEM_DEFAULT;
    float m_deadband = 0.0f;
    CQELGroup* m_group = nullptr;
    DWORD m_clientHandle = 0;
    DWORD m_serverHandle = 0;
    bool m_deadbandSet = false;
    DWORD m_updatePeriod = NoUpdatePeriod;
    LONGLONG m_lastValueTime = NoLastValueTime;
    CVTQ m_lastValue;
    HRESULT m_lastError = S_OK;
    bool m_changed = false;
    CSynCriticalSection m_lock;
};
