/*
 * Implements the leaf: setters that run change hooks, a value cache under the leaf's critical
 * section, the item set that drives the scan period and the channel link, and a property map
 * rebuilt from the settings. The first item sets the leaf in use, whose hook connects it to the
 * channel named by its channel name; each later period change reaches that channel through
 * OnScanPeriodChanged, and removing the last item disconnects. Requests go to the device channel
 * or to the component's cache channel. The plain leaf's device read and write only use the cache.
 */
#include "opcserver/runtime/QELLeaf.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TickClock.h"
#include "foundation/variant/VariantConversion.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/AbstractComponent.h"
#include "opcserver/runtime/AbstractDeviceChannel.h"
#include "opcserver/runtime/AbstractItem.h"
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/runtime/QELTag.h"
#include "opcserver/runtime/ScanRequest.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include <exception>

namespace
{
// The LCID under which a leaf's item ID is shown as a property.
constexpr LCID PropertyItemIDLocale = LOCALE_SYSTEM_DEFAULT;
constexpr LONG EUInfoElementCount = 2;
}

// The scan period starts at ScanRateNone, the value OnFirstItemAdded requires and
// RecomputeScanPeriod gives for no items.
CQELLeaf::CQELLeaf(LPCSTR name) : CQELLeafBase(name), m_browseName(GetName()), m_scanPeriod(ScanRateNone)
{
}

CQELLeaf::~CQELLeaf()
{
    // A leaf in use is still known to items and to its channel's schedule. A destructor
    // cannot raise, so the broken rule ends the process where it is found.
    if (m_inUse)
        std::terminate();
}

void CQELLeaf::SetAccessRights(DWORD rights)
{
    if (rights == m_accessRights)
        return;
    // The new value is stored before the hook runs, so anything the hook refreshes sees it; the
    // old value comes only as the argument.
    const DWORD oldRights = m_accessRights;
    m_accessRights = rights;
    OnAccessRightsChanged(oldRights);
}

void CQELLeaf::SetAddable(bool addable)
{
    if (addable == m_addable)
        return;
    const bool oldAddable = m_addable;
    m_addable = addable;
    OnAddableChanged(oldAddable);
}

void CQELLeaf::SetCanonicalDataType(VARTYPE type)
{
    if (type == m_canonicalDataType)
        return;
    const VARTYPE oldType = m_canonicalDataType;
    m_canonicalDataType = type;
    OnCanonicalDataTypeChanged(oldType);
}

void CQELLeaf::SetEURange(double low, double high)
{
    // Without a hook, the EU properties of an attached leaf keep the old range until another
    // change calls RefreshProperties.
    m_euLow = low;
    m_euHigh = high;
}

void CQELLeaf::GetEULimits(double& low, double& high)
{
    EnsureArgument(GetEUType() == EUTypeAnalog);
    low = m_euLow;
    high = m_euHigh;
}

double CQELLeaf::GetEUSpan()
{
    EnsureArgument(GetEUType() == EUTypeAnalog);
    return m_euHigh - m_euLow;
}

HRESULT CQELLeaf::GetEUInfo(VARIANT* info)
{
    // Both results clear info, so it must hold a valid VARIANT, at least VT_EMPTY.
    EnsureArgument(info != nullptr);
    switch (GetEUType())
    {
    case EUTypeNone:
        return VariantClear(info);
    case EUTypeAnalog:
    {
        CComVariant limits;
        // Two doubles with lower bound 0, {low, high}; the default range gives {0.0, 100.0}. The
        // type is set only after creation succeeds, so on a later early return limits frees the
        // array it owns.
        limits.parray = SafeArrayCreateVector(VT_R8, 0, EUInfoElementCount);
        if (limits.parray == nullptr)
            return E_OUTOFMEMORY;
        limits.vt = VT_ARRAY | VT_R8;
        double* elements = nullptr;
        HRESULT result = SafeArrayAccessData(limits.parray, reinterpret_cast<void**>(&elements));
        if (FAILED(result))
            return result;
        elements[0] = m_euLow;
        elements[1] = m_euHigh;
        result = SafeArrayUnaccessData(limits.parray);
        if (FAILED(result))
            return result;
        // Detach clears info, then moves the array into it and leaves limits empty.
        return limits.Detach(info);
    }
    default:
        return E_NOTIMPL;
    }
}

bool CQELLeaf::IsInUse()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_inUse;
}

CAbstractDeviceChannel* CQELLeaf::GetChannel()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_channel;
}

INT_PTR CQELLeaf::GetItemCount()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_items.GetCount();
}

void CQELLeaf::GetCache(LONGLONG& tickTime, CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&m_lock);
    tickTime = m_cacheTime;
    vtq.Assign(m_cache);
    result = m_cacheResult;
}

void CQELLeaf::UpdateCache(LONGLONG tickTime, const CVTQ& vtq, HRESULT result)
{
    CSynCriticalSectionLock lock(&m_lock);
    m_cacheTime = tickTime;
    m_cache.Assign(vtq);
    m_cacheResult = result;
    // RefreshValueProperties takes the lock again on this thread and reads the cache back, so the
    // properties show the record just stored.
    RefreshValueProperties();
}

void CQELLeaf::SubmitRequest(CIORequest& request, bool deviceAccess)
{
    EnsureArgument(request.GetLeaf() == this);
    EnsureArgument(IsInAddressSpace());
    // Held through the post, so Connect and Disconnect, which change m_channel under it, cannot
    // swap the channel between lookup and post.
    CSynCriticalSectionLock lock(&m_lock);
    CAbstractChannel* const target = FindRequestTarget(deviceAccess);
    EnsureArgument(target != nullptr);
    target->PostRequest(request);
}

bool CQELLeaf::CanTakeRequest(bool deviceAccess)
{
    if (!IsInAddressSpace())
        return false;
    CSynCriticalSectionLock lock(&m_lock);
    return FindRequestTarget(deviceAccess) != nullptr;
}

CAbstractChannel* CQELLeaf::FindRequestTarget(bool deviceAccess)
{
    // m_channel is set only while the leaf is in use, so a device request for a leaf without items
    // finds no target.
    if (deviceAccess)
        return m_channel;
    return GetAttachedComponent()->GetCacheChannel();
}

void CQELLeaf::AddItem(CAbstractItem* item)
{
    EnsureArgument(item != nullptr);
    CSynCriticalSectionLock lock(&m_lock);
    // Checked before anything changes, so a refused item leaves the leaf as it was.
    const DWORD period = item->GetUpdatePeriod();
    EnsureArgument(period != 0);
    // Connecting comes before the period is set, because SetScanPeriod tells the channel. Example:
    // items of 1000 then 500 ms: the first connects and sets 1000, the second lowers it to 500, a
    // third of 2000 changes nothing.
    if (m_items.IsEmpty())
        OnFirstItemAdded();
    m_items.Add(item);
    if (period < m_scanPeriod)
        SetScanPeriod(period);
}

void CQELLeaf::RemoveItem(CAbstractItem* item)
{
    EnsureArgument(item != nullptr);
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(m_items.Contains(item));
    const DWORD period = item->GetUpdatePeriod();
    EnsureArgument(period != 0 && period >= m_scanPeriod);
    m_items.Remove(item);
    // Only removing the minimum can raise it: with 500 and 1000, removing 500 gives 1000. Removing
    // the last gives ScanRateNone, which the channel hears before OnLastItemRemoved checks for it
    // and disconnects.
    if (period == m_scanPeriod)
        RecomputeScanPeriod();
    if (m_items.IsEmpty())
        OnLastItemRemoved();
}

void CQELLeaf::OnItemPeriodChanged(CAbstractItem* item, DWORD oldPeriod)
{
    EnsureArgument(item != nullptr && oldPeriod != 0);
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(m_items.Contains(item));
    const DWORD period = item->GetUpdatePeriod();
    EnsureArgument(period != 0);
    // A higher period needs a full pass, since the item may have set the old minimum: items 500
    // and 1000, the 500 one moving to 2000, gives 1000.
    if (period < m_scanPeriod)
        SetScanPeriod(period);
    else
        RecomputeScanPeriod();
}

void CQELLeaf::SetScanPeriod(DWORD period)
{
    EnsureArgument(period != 0);
    if (period == m_scanPeriod)
        return;
    const DWORD oldPeriod = m_scanPeriod;
    m_scanPeriod = period;
    OnScanPeriodChanged(oldPeriod);
}

void CQELLeaf::RecomputeScanPeriod()
{
    // Starting at ScanRateNone makes an empty set yield it; periods 250 and 100 give 100.
    DWORD smallest = ScanRateNone;
    for (POSITION position = m_items.GetStartPosition(); position != nullptr;)
    {
        const DWORD period = m_items.GetNext(position)->GetUpdatePeriod();
        EnsureArgument(period != 0);
        if (period < smallest)
            smallest = period;
    }
    SetScanPeriod(smallest);
}

bool CQELLeaf::GetFirstPropertyID(POSITION& position, DWORD& id)
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.GetFirstID(position, id);
}

bool CQELLeaf::GetNextPropertyID(POSITION& position, DWORD& id)
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.GetNextID(position, id);
}

bool CQELLeaf::LookupPropertyValue(DWORD id, LCID, VARIANT* value)
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.Lookup(id, value);
}

HRESULT CQELLeaf::GetPropertyItemID(DWORD id, CString&)
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.GetItemID(id);
}

void CQELLeaf::SetPropertyValue(DWORD id, const VARIANT& value)
{
    CSynCriticalSectionLock lock(&m_lock);
    m_properties.SetValue(id, value);
}

CString CQELLeaf::GetBrowseName(LCID)
{
    return m_browseName;
}

void CQELLeaf::OnParentChanged()
{
    CQELLeafBase::OnParentChanged();
    if (IsInAddressSpace())
        RefreshProperties();
}

void CQELLeaf::SetValueProvider(CQELSignal* signal)
{
    if (signal == m_valueProvider.get())
        return;
    // One held by the component or another leaf stays there, and this leaf keeps its own.
    if (signal != nullptr)
        signal->TakeOwnership();
    // TakeOwnership comes first, so a refused signal leaves the current provider; reset then
    // deletes the one before.
    m_valueProvider.reset(signal);
    if (signal != nullptr)
        signal->SetSignalComponent(GetComponent());
}

void CQELLeaf::OnAttached()
{
    CQELLeafBase::OnAttached();
    if (m_valueProvider != nullptr)
        m_valueProvider->SetSignalComponent(GetComponent());
    RefreshProperties();
    RefreshValueProperties();
}

void CQELLeaf::OnDetached()
{
    CQELLeafBase::OnDetached();
    {
        CSynCriticalSectionLock lock(&m_lock);
        m_properties.RemoveAll();
    }
    if (m_valueProvider != nullptr)
        m_valueProvider->SetSignalComponent(nullptr);
}

void CQELLeaf::OnInUseChanged(bool)
{
    // The argument is ignored: callers change m_inUse first, so the current flag decides.
    if (m_inUse)
        ConnectToChannel();
    else
        DisconnectFromChannel();
}

bool CQELLeaf::IsDataTypeSupported(VARTYPE type)
{
    return IsValidVariantType(type);
}

void CQELLeaf::ConvertToRequestedType(VARTYPE type, CVTQ& vtq, HRESULT& result)
{
    if (type == VT_EMPTY)
    {
        result = S_OK;
        return;
    }
    result = ChangeType(vtq.Value(), m_readConversionFlags, type);
    // ChangeType changes the value only on success, so it keeps its canonical type beside quality
    // 0.
    if (FAILED(result))
        vtq.QualityRef() = 0;
}

void CQELLeaf::ConvertToCanonicalType(VARTYPE type, VARIANT& value, HRESULT& result)
{
    if (type == VT_EMPTY)
        result = S_OK;
    else if (value.vt == VT_EMPTY)
        result = OPC_E_BADTYPE;
    else
    {
        result = ChangeType(value, m_writeConversionFlags, type);
        if (result == DISP_E_TYPEMISMATCH)
            result = OPC_E_BADTYPE;
    }
}

INT_PTR CQELLeaf::GetPropertyCount()
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.GetCount();
}

CQELTag* CQELLeaf::CreateTag()
{
    return new CQELTag(this);
}

bool CQELLeaf::GetPropertyValue(DWORD id, LCID, VARIANT* value, HRESULT& result)
{
    CSynCriticalSectionLock lock(&m_lock);
    return m_properties.GetValue(id, value, result);
}

DWORD CQELLeaf::GetEUType()
{
    return IsNumericVarType(m_canonicalDataType) ? EUTypeAnalog : EUTypeNone;
}

void CQELLeaf::ListPropertyIDs(DWORD* ids)
{
    CSynCriticalSectionLock lock(&m_lock);
    m_properties.ListIDs(ids);
}

void CQELLeaf::PostProcessRead(CVTQ&, HRESULT&)
{
}

void CQELLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&m_lock);
    vtq.Assign(m_cache);
    result = m_cacheResult;
}

void CQELLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    EnsureArgument((writeFlags & WriteFlagValueGiven) != 0);
    // The component clock needs an attached component, so a detached leaf raises here before
    // anything is stored.
    if ((writeFlags & WriteFlagTimeStampGiven) == 0)
        vtq.TimeStampRef() = GetAttachedComponent()->GetCurrentTime();
    if ((writeFlags & WriteFlagQualityGiven) == 0)
        vtq.QualityRef() = WrittenValueQuality;
    // The current tick time goes with the value, so the cache time tells readers its age.
    UpdateCache(GetTickCount64Plus(), vtq, S_OK);
    result = S_OK;
}

void CQELLeaf::ConnectToChannel()
{
    CAbstractDeviceChannel* channel = nullptr;
    // The lookup runs before the lock and raises on an unknown name or null channel, leaving
    // m_channel untouched.
    EnsureArgument(GetAttachedComponent()->LookupChannel(m_channelName, channel) && channel != nullptr);
    CSynCriticalSectionLock lock(&m_lock);
    // Set before ActivateLeaf and cleared if it raises, so a failed activation leaves no channel;
    // OnFirstItemAdded then clears m_inUse too.
    m_channel = channel;
    try
    {
        channel->ActivateLeaf(this);
    }
    catch (...)
    {
        m_channel = nullptr;
        throw;
    }
}

HRESULT CQELLeaf::ChangeType(VARIANT& value, ULONG flags, VARTYPE type)
{
    // Converted aside, so a failure leaves the value as it was.
    CComVariant converted;
    const HRESULT result = VariantChangeTypePlus(&converted, &value, flags, type);
    if (FAILED(result))
        return result;
    if (converted.vt != type)
        return E_FAIL;
    // Detach clears the old value and moves the result in; its failure code wins over the
    // conversion's success.
    const HRESULT moved = converted.Detach(&value);
    return FAILED(moved) ? moved : result;
}

void CQELLeaf::OnAccessRightsChanged(DWORD)
{
    if (IsInAddressSpace())
        RefreshProperties();
}

void CQELLeaf::OnAddableChanged(bool)
{
    if (IsInAddressSpace())
        RefreshProperties();
}

void CQELLeaf::OnCanonicalDataTypeChanged(VARTYPE)
{
    if (IsInAddressSpace())
        RefreshProperties();
}

void CQELLeaf::OnFirstItemAdded()
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(m_scanPeriod == ScanRateNone);
    if (m_inUse)
        return;
    // Set before the hook, because OnInUseChanged decides by the flag, not by its argument.
    m_inUse = true;
    try
    {
        OnInUseChanged(false);
    }
    catch (...)
    {
        // A leaf without a channel must not stay in use.
        m_inUse = false;
        throw;
    }
}

void CQELLeaf::OnLastItemRemoved()
{
    CSynCriticalSectionLock lock(&m_lock);
    // RemoveItem has already brought the period back to ScanRateNone, while the channel was still
    // connected.
    EnsureArgument(m_scanPeriod == ScanRateNone);
    if (!m_inUse)
        return;
    m_inUse = false;
    OnInUseChanged(true);
}

void CQELLeaf::OnScanPeriodChanged(DWORD oldPeriod)
{
    EnsureArgument(oldPeriod != 0);
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(m_channel != nullptr);
    m_channel->UpdateLeafRate(this);
}

void CQELLeaf::DisconnectFromChannel()
{
    CSynCriticalSectionLock lock(&m_lock);
    EnsureArgument(m_channel != nullptr);
    CAbstractDeviceChannel* const channel = m_channel;
    // Cleared before DeactivateLeaf, so the leaf has no channel afterwards even if deactivation
    // raises.
    m_channel = nullptr;
    channel->DeactivateLeaf(this);
}

void CQELLeaf::RefreshValueProperties()
{
    CSynCriticalSectionLock lock(&m_lock);
    LONGLONG tickTime = 0;
    CVTQ cache;
    HRESULT result = S_OK;
    // Only the record feeds the value properties; the time and result are dropped.
    GetCache(tickTime, cache, result);
    m_properties.RefreshValues(cache);
}

void CQELLeaf::RefreshProperties()
{
    // The facts are gathered outside the lock, as the settings are read without one after loading;
    // only the map update is locked.
    CQELLeafPropertyFacts facts;
    facts.canonicalDataType = m_canonicalDataType;
    facts.accessRights = m_accessRights;
    facts.euType = GetEUType();
    facts.euLow = m_euLow;
    facts.euHigh = m_euHigh;
    facts.itemID = GetItemID(PropertyItemIDLocale);
    facts.name = GetName();
    facts.visible = IsVisible();
    facts.addable = m_addable;
    CSynCriticalSectionLock lock(&m_lock);
    m_properties.Refresh(facts);
}

void CQELLeaf::OnNameChanged(const CString& oldName)
{
    CQELLeafBase::OnNameChanged(oldName);
    m_browseName = GetName();
    if (IsInAddressSpace())
        RefreshProperties();
}

CAbstractComponent* CQELLeaf::GetAttachedComponent()
{
    // Raises instead of returning null, so callers such as FindRequestTarget and WriteDevice use
    // the result directly.
    CQELComponentBase* const component = GetComponent();
    EnsureArgument(component != nullptr);
    return component;
}
