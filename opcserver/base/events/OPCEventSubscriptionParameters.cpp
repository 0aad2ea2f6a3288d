/*
 * Changes the subscription parameters through StoreWithChangeHook, handing it the field, the new
 * value and a lambda that forwards the old value to the matching virtual hook. Assign goes through
 * these setters, so a subclass is told of each scalar change. Load and Save move the three scalars
 * and the filter sub-key through a CAbstractRegistry.
 */
#include "opcserver/base/events/OPCEventSubscriptionParameters.h"

#include "foundation/mixins/StoreWithChangeHook.h"
#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

#include <memory>

void COPCEventSubscriptionParameters::SetActive(bool active)
{
    StoreWithChangeHook(m_active, active, [this](bool old) { OnActiveChanged(old); });
}

void COPCEventSubscriptionParameters::SetNotificationRate(DWORD rate)
{
    StoreWithChangeHook(m_notificationRate, rate, [this](DWORD old) { OnNotificationRateChanged(old); });
}

void COPCEventSubscriptionParameters::SetBufferSize(DWORD size)
{
    StoreWithChangeHook(m_bufferSize, size, [this](DWORD old) { OnBufferSizeChanged(old); });
}

void COPCEventSubscriptionParameters::Assign(const COPCEventSubscriptionParameters& other)
{
    if (&other == this)
        return;
    // Scalars are handled first, then the filter, then the returned attributes, so the hooks run
    // in that order.
    SetActive(other.m_active);
    SetNotificationRate(other.m_notificationRate);
    SetBufferSize(other.m_bufferSize);
    if (m_filter.IsNotEqual(other.m_filter))
    {
        // The old filter is copied before the assign so that OnFilterChanged can still see what
        // was replaced.
        const COPCEventFilterParameters oldFilter(m_filter);
        m_filter.Assign(other.m_filter);
        OnFilterChanged(oldFilter);
    }
    // Unlike the filter, the attributes are not compared: they are copied and the hook runs every
    // time.
    m_returnedAttributes.Assign(other.m_returnedAttributes);
    OnReturnedAttributesChanged();
}

void COPCEventSubscriptionParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadBool(SubscriptionActiveValueName, m_active);
    store->ReadDWORD(SubscriptionNotificationRateValueName, m_notificationRate);
    store->ReadDWORD(SubscriptionBufferSizeValueName, m_bufferSize);
    // The unique_ptr closes the filter sub-key when the method returns; the filter only borrows
    // the raw pointer.
    const std::unique_ptr<CAbstractRegistry> filterKey = store->OpenSubKey(SubscriptionFilterKeyName);
    m_filter.Load(filterKey.get());
}

void COPCEventSubscriptionParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->WriteBool(SubscriptionActiveValueName, m_active);
    store->WriteDWORD(SubscriptionNotificationRateValueName, m_notificationRate);
    store->WriteDWORD(SubscriptionBufferSizeValueName, m_bufferSize);
    const std::unique_ptr<CAbstractRegistry> filterKey = store->OpenSubKey(SubscriptionFilterKeyName);
    m_filter.Save(filterKey.get());
}
