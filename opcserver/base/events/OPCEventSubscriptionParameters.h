// The parameters of an event subscription: active flag, notification rate, buffer size,
// filter and the attributes returned per category. A change runs its hook.
// Settings: "Active" (bool), "NotificationRate" and "BufferSize" (DWORD), the filter in
// the sub-key "FilterParameters"; the returned attributes are not stored.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "opcserver/base/events/OPCEventFilterParameters.h"
#include "opcserver/base/events/OPCReturnedAttributesMap.h"

inline constexpr char SubscriptionActiveValueName[] = "Active";
inline constexpr char SubscriptionNotificationRateValueName[] = "NotificationRate";
inline constexpr char SubscriptionBufferSizeValueName[] = "BufferSize";
inline constexpr char SubscriptionFilterKeyName[] = "FilterParameters";

class COPCEventSubscriptionParameters : public virtual CRegistrable
{
public:
    COPCEventSubscriptionParameters() = default;
    COPCEventSubscriptionParameters(const COPCEventSubscriptionParameters&) = delete;
    COPCEventSubscriptionParameters& operator=(const COPCEventSubscriptionParameters&) = delete;

    // Active, rate and buffer size with their hooks on a change; the filter, when it
    // differs, then OnFilterChanged with the old filter; the returned attributes
    // deep-copied, then OnReturnedAttributesChanged. Onto itself: nothing.
    void Assign(const COPCEventSubscriptionParameters& other);

    bool IsActive() const { return m_active; }
    DWORD GetNotificationRate() const { return m_notificationRate; }
    DWORD GetBufferSize() const { return m_bufferSize; }
    // Each runs its hook when the value changes.
    void SetActive(bool active);
    void SetNotificationRate(DWORD rate);
    void SetBufferSize(DWORD size);
    const COPCEventFilterParameters& GetFilter() const { return m_filter; }
    COPCEventFilterParameters& GetFilter() { return m_filter; }
    const COPCReturnedAttributesMap& GetReturnedAttributes() const { return m_returnedAttributes; }
    COPCReturnedAttributesMap& GetReturnedAttributes() { return m_returnedAttributes; }

    // Without hooks; a missing value keeps its field.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

protected:
    virtual void OnActiveChanged(bool oldValue) { (void)oldValue; }
    virtual void OnNotificationRateChanged(DWORD oldValue) { (void)oldValue; }
    virtual void OnBufferSizeChanged(DWORD oldValue) { (void)oldValue; }
    virtual void OnFilterChanged(const COPCEventFilterParameters& oldFilter) { (void)oldFilter; }
    virtual void OnReturnedAttributesChanged() {}

private:
    bool m_active = false;
    DWORD m_notificationRate = 0;
    DWORD m_bufferSize = 0;
    COPCEventFilterParameters m_filter;
    COPCReturnedAttributesMap m_returnedAttributes;
};
