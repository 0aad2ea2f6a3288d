/*
 * Ties one OPC item to its leaf and its group. SetLeaf and SetActive call virtual hooks only on a
 * real change; these refresh the item ID or recompute the update period from the group's effective
 * period, and they tell the leaf when that period moves. UpdateLastValue reads the leaf's cache
 * converted to the requested type, asks DetectChange, and stores a change with its time and error
 * under m_lock. TakeLastValue hands the value out and clears the changed flag. Cache reads, OPC
 * attribute structures and the item deadband calls answer in OPC error codes.
 */
#include "opcserver/objects/QELItem.h"

#include "foundation/com/CoTaskStrings.h"
#include "foundation/com/HResultConventions.h"
#include "foundation/com/HResultTrap.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "opcserver/objects/QELGroup.h"
#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include <cmath>

// Both ends count as valid: 0 and 100 pass, 100.5 fails.
bool IsValidDeadband(float percent)
{
    // A NaN fails both comparisons.
    return percent >= MinDeadband && percent <= MaxDeadband;
}

CQELItem::CQELItem() = default;

CQELItem::~CQELItem()
{
    // A destructor must not throw: a broken precondition here is a fault of the group.
    if (m_active || m_group != nullptr)
        OutputDebugStringA("CQELItem destroyed while active or in a group\n");
}

void CQELItem::SetLeaf(CQELLeaf* leaf)
{
    CQELLeaf* const old = m_leaf;
    // Setting the same leaf again skips the hook, so the item ID is not rebuilt.
    if (old == leaf)
        return;
    m_leaf = leaf;
    OnLeafChanged(old);
}

void CQELItem::SetActive(bool active)
{
    const bool old = m_active;
    if (old == active)
        return;
    m_active = active;
    OnActiveChanged(old);
}

CAbstractGroup* CQELItem::GetGroup() const
{
    return m_group;
}

void CQELItem::CopyLastValue(CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&m_lock);
    vtq.Assign(m_lastValue);
    result = m_lastError;
}

LONGLONG CQELItem::GetLastValueTime()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_lastValueTime;
}

DWORD CQELItem::GetAccessRights() const
{
    EnsureArgument(m_leaf != nullptr);
    return m_leaf->GetAccessRights();
}

VARTYPE CQELItem::GetCanonicalDataType() const
{
    EnsureArgument(m_leaf != nullptr);
    return m_leaf->GetCanonicalDataType();
}

DWORD CQELItem::GetEUType() const
{
    EnsureArgument(m_leaf != nullptr);
    return m_leaf->GetEUType();
}

double CQELItem::GetEUSpan() const
{
    // Only analog items have a span. Any other item fails EnsureArgument.
    EnsureArgument(m_leaf != nullptr && IsAnalog());
    return m_leaf->GetEUSpan();
}

HRESULT CQELItem::GetEUInfo(VARIANT* info) const
{
    // Unlike the getters above, a missing leaf here yields an error code and breaks no
    // precondition.
    if (m_leaf == nullptr)
        return E_UNEXPECTED;
    return m_leaf->GetEUInfo(info);
}

bool CQELItem::IsAnalog() const
{
    return GetEUType() == EUTypeAnalog;
}

void CQELItem::OnLeafChanged(CQELLeaf*)
{
    // The item ID follows the item's LCID. It becomes empty when the leaf is taken away.
    SetItemID(m_leaf != nullptr ? m_leaf->GetItemID(m_lcid) : CString());
}

void CQELItem::OnActiveChanged(bool)
{
    RecomputeUpdatePeriod();
}

void CQELItem::OnGroupPeriodChanged()
{
    RecomputeUpdatePeriod();
}

void CQELItem::RecomputeUpdatePeriod()
{
    const DWORD old = m_updatePeriod;
    // An inactive item gets NoUpdatePeriod. An active one takes its group's effective period,
    // which must not be 0.
    DWORD period = NoUpdatePeriod;
    if (m_active)
    {
        EnsureArgument(m_group != nullptr);
        period = m_group->GetEffectivePeriod();
        EnsureArgument(period != 0);
    }
    m_updatePeriod = period;
    // When the period is unchanged, the leaf is not told.
    if (period == old)
        return;
    if (old == NoUpdatePeriod)
    {
        // Just became effective: the next data-change check reports the item at once.
        EnsureArgument(m_component != nullptr);
        const FILETIME now = m_component->GetCurrentTime();
        CSynCriticalSectionLock lock(&m_lock);
        m_lastValue.Set(CComVariant(), now, 0);
        m_lastError = S_OK;
        m_changed = true;
    }
    EnsureArgument(m_leaf != nullptr);
    // The leaf gets the old period as well, including when the item stops being effective and the
    // new period is NoUpdatePeriod.
    m_leaf->OnItemPeriodChanged(this, old);
}

void CQELItem::ReadLeafValue(LONGLONG& time, CVTQ& vtq, HRESULT& result)
{
    EnsureArgument(m_leaf != nullptr);
    m_leaf->GetCache(time, vtq, result);
    // Only a successful read of a quality that is not bad is converted. A failed or bad read keeps
    // the cache's value and error as they are.
    if (SUCCEEDED(result) && !IsQualityBad(vtq.GetQuality()))
    {
        HRESULT conversion = S_OK;
        m_leaf->ConvertToRequestedType(GetRequestedDataType(), vtq, conversion);
        result = CombineHResults(result, conversion);
    }
}

bool CQELItem::DetectChange(const CVTQ& vtq, HRESULT result)
{
    // Checks in this order: a change of error, then of quality; a bad quality counts as unchanged;
    // then the deadband for analog items, else exact equality.
    if (result != m_lastError)
        return true;
    if (vtq.GetQuality() != m_lastValue.GetQuality())
        return true;
    if (IsQualityBad(vtq.GetQuality()))
        return false;
    if (IsAnalog())
        return DeadbandExceeded(vtq.GetValue());
    return !IsEqualVariant(vtq.GetValue(), m_lastValue.GetValue());
}

bool CQELItem::DeadbandExceeded(const VARIANT& newValue)
{
    EnsureArgument(IsAnalog());
    double oldNumber = 0.0;
    // An empty last value, as left when the item just became effective, counts as 0.0. Example: a
    // span of 200 and a 5% deadband give a threshold of 10. From an old value of 50, a new 61 is a
    // change (11 > 10), while 60 is not.
    if (m_lastValue.GetValue().vt != VT_EMPTY)
    {
        CComVariant old;
        // A value that cannot be converted to a double reports no change.
        if (FAILED(VariantChangeType(&old, &m_lastValue.Value(), 0, VT_R8)))
            return false;
        oldNumber = old.dblVal;
    }
    CComVariant fresh;
    if (FAILED(VariantChangeType(&fresh, const_cast<VARIANT*>(&newValue), 0, VT_R8)))
        return false;
    const double threshold = GetEUSpan() * (static_cast<double>(GetEffectiveDeadband()) / 100.0);
    return std::fabs(oldNumber - fresh.dblVal) > threshold;
}

bool CQELItem::UpdateLastValue()
{
    LONGLONG time = 0;
    CVTQ vtq;
    HRESULT result = S_OK;
    // The leaf is read outside the item lock. Only the comparison and the store run under it.
    ReadLeafValue(time, vtq, result);
    CSynCriticalSectionLock lock(&m_lock);
    if (DetectChange(vtq, result))
    {
        m_lastValueTime = time;
        m_lastValue.Assign(vtq);
        m_lastError = result;
        m_changed = true;
        return true;
    }
    // Even without a new change, the result stays true while an earlier change has not been taken.
    return m_changed;
}

bool CQELItem::TakeLastValue(bool always, CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&m_lock);
    // always = true copies the value even without a change and still clears the flag.
    if (!m_changed && !always)
        return false;
    vtq.Assign(m_lastValue);
    result = m_lastError;
    m_changed = false;
    return true;
}

void CQELItem::ReadCachedState(OPCITEMSTATE* state, HRESULT& result)
{
    EnsureArgument(state != nullptr);
    // An unreadable item gets OPC_E_BADRIGHTS, and state is left unfilled.
    if ((GetAccessRights() & OPC_READABLE) == 0)
    {
        result = OPC_E_BADRIGHTS;
        return;
    }
    LONGLONG time = 0;
    CVTQ vtq;
    ReadLeafValue(time, vtq, result);
    const HRESULT fill = FillOPCITEMSTATE(state, m_clientHandle, vtq);
    // A failure to fill the structure replaces the read's result.
    if (FAILED(fill))
        result = fill;
    // An item that is not effective still gets its value filled, but its quality is overwritten.
    if (m_updatePeriod == NoUpdatePeriod)
        state->wQuality = OutOfServiceQuality;
}

HRESULT CQELItem::GetAttributes(OPCITEMATTRIBUTES* attributes)
{
    EnsureArgument(attributes != nullptr);
    InitOPCITEMATTRIBUTES(attributes);
    attributes->bActive = m_active ? TRUE : FALSE;
    attributes->hClient = m_clientHandle;
    attributes->vtRequestedDataType = GetRequestedDataType();
    attributes->hServer = m_serverHandle;
    attributes->dwAccessRights = GetAccessRights();
    attributes->vtCanonicalDataType = GetCanonicalDataType();
    attributes->dwEUType = static_cast<OPCEUTYPE>(GetEUType());
    // If any step fails, the whole structure is cleared, so the caller never gets it half filled.
    HRESULT hr = GetEUInfo(&attributes->vEUInfo);
    if (SUCCEEDED(hr))
        hr = CoTaskAllocStringA(GetAccessPath(), &attributes->szAccessPath, false);
    if (SUCCEEDED(hr))
        hr = CoTaskAllocStringA(GetItemID(), &attributes->szItemID, false);
    if (FAILED(hr))
    {
        ClearOPCITEMATTRIBUTES(attributes);
        return hr;
    }
    return S_OK;
}

HRESULT CQELItem::GetItemDef(OPCITEMDEF* definition)
{
    EnsureArgument(definition != nullptr);
    InitOPCITEMDEF(definition);
    HRESULT hr = CoTaskAllocStringA(GetAccessPath(), &definition->szAccessPath, false);
    if (SUCCEEDED(hr))
        hr = CoTaskAllocStringA(GetItemID(), &definition->szItemID, false);
    if (FAILED(hr))
    {
        ClearOPCITEMDEF(definition);
        return hr;
    }
    // The plain fields are set only after both strings were allocated.
    definition->bActive = m_active ? TRUE : FALSE;
    definition->hClient = m_clientHandle;
    definition->vtRequestedDataType = GetRequestedDataType();
    return S_OK;
}

HRESULT CQELItem::SetDeadband(float percent)
{
    if (!IsValidDeadband(percent))
        return CHECK_HRESULT(E_INVALIDARG);
    // The range is checked first: 150 on a non-analog item gives E_INVALIDARG, not
    // OPC_E_DEADBANDNOTSUPPORTED.
    if (!IsAnalog())
        return OPC_E_DEADBANDNOTSUPPORTED;
    m_deadband = percent;
    // The flag tells a deadband set to 0 apart from none set.
    m_deadbandSet = true;
    return S_OK;
}

HRESULT CQELItem::GetDeadband(float* percent)
{
    EnsureArgument(percent != nullptr);
    if (!IsAnalog())
        return OPC_E_DEADBANDNOTSUPPORTED;
    if (!m_deadbandSet)
        return OPC_E_DEADBANDNOTSET;
    *percent = m_deadband;
    return S_OK;
}

HRESULT CQELItem::ClearDeadband()
{
    if (!IsAnalog())
        return OPC_E_DEADBANDNOTSUPPORTED;
    if (!m_deadbandSet)
        return OPC_E_DEADBANDNOTSET;
    m_deadbandSet = false;
    return S_OK;
}

float CQELItem::GetEffectiveDeadband() const
{
    EnsureArgument(IsAnalog());
    if (m_deadbandSet)
        return m_deadband;
    // With no item deadband, the group's deadband applies.
    EnsureArgument(m_group != nullptr);
    return m_group->GetPercentDeadband();
}
