/*
 * Unit tests for the event filter and the event subscription parameters. The filter accepts a
 * severity from its low bound up to its high bound, and holds category and area sets that compare
 * by exact text; Reset restores the defaults. The subscription reads and writes its fields in a
 * scratch registry key. On Assign, it calls one hook for each field that changed; a subclass logs
 * those calls and keeps a copy of the filter as it was before the change. Assign always copies the
 * returned attribute lists, so their hook runs even when nothing differs.
 */
#include "opcserver/base/events/OPCEventFilterParameters.h"
#include "opcserver/base/events/OPCEventSubscriptionParameters.h"

#include "platform/InvalidArgException.h"
#include "tests/comhost/EventLogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OPCEventFilterParameters, SeveritiesAndCategories)
{
    struct Case
    {
        DWORD lowest;
        DWORD severity;
        bool accepted;
    };
    // A low bound of 1 rejects 0, while a low bound of 0 accepts it; 1001 is rejected in both
    // cases because the high bound stays 1000.
    const Case cases[] = {{1, 0, false},   {1, 1, true},   {1, 1000, true}, {1, 1001, false},
                          {0, 0, true},    {0, 1, true},   {0, 1000, true}, {0, 1001, false}};
    COPCEventFilterParameters filter;
    for (const Case& c : cases)
    {
        filter.SetLowSeverity(c.lowest);
        EXPECT_EQ(c.accepted, filter.AcceptsSeverity(c.severity)) << c.lowest << " " << c.severity;
    }
    // With no categories added, any category passes; after the first AddCategory, only listed ones
    // do.
    EXPECT_TRUE(filter.AcceptsCategory(0));
    EXPECT_TRUE(filter.AcceptsCategory(77));
    filter.AddCategory(77);
    EXPECT_TRUE(filter.AcceptsCategory(77));
    EXPECT_FALSE(filter.AcceptsCategory(78));

    // Reset restores event types 7, severities 1 to 1000, and no limit on categories.
    filter.Reset();
    EXPECT_EQ(7u, filter.GetEventTypes());
    EXPECT_EQ(1u, filter.GetLowSeverity());
    EXPECT_EQ(1000u, filter.GetHighSeverity());
    EXPECT_TRUE(filter.AcceptsCategory(78));
    // Null pointers throw instead of being ignored.
    EXPECT_THROW(filter.Load(nullptr), CInvalidArgException);
    EXPECT_THROW(filter.Save(nullptr), CInvalidArgException);
    EXPECT_THROW(filter.AddArea(nullptr), CInvalidArgException);
}

TEST(OPCEventFilterParameters, EqualityComparesTheSetsBothWays)
{
    COPCEventFilterParameters a;
    COPCEventFilterParameters b;
    EXPECT_TRUE(a.IsEqual(b));
    a.AddArea("Plant");
    EXPECT_FALSE(a.IsEqual(b));
    // Inequality must hold in both directions.
    EXPECT_FALSE(b.IsEqual(a));
    EXPECT_TRUE(b.IsNotEqual(a));
    b.AddArea("plant"); // texts are exact
    EXPECT_FALSE(a.IsEqual(b));
    COPCEventFilterParameters copy(a);
    EXPECT_TRUE(copy.IsEqual(a));
    copy.AddSource("Meter 1");
    copy.AddCategory(4);
    copy.SetEventTypes(OPC_CONDITION_EVENT);
    // Assign brings over areas, sources, categories and event types, so b then equals copy.
    b.Assign(copy);
    EXPECT_TRUE(b.IsEqual(copy));
    b.Assign(b);
    EXPECT_TRUE(b.IsEqual(copy));
}

namespace
{
class CRecordingSubscription : public COPCEventSubscriptionParameters
{
public:
    std::vector<std::string> calls;
    // A copy of the filter passed to OnFilterChanged, kept for checks after Assign returns.
    COPCEventFilterParameters oldFilter;

protected:
    void OnActiveChanged(bool old) override { calls.push_back(std::string("Active=") + (old ? "1" : "0")); }
    void OnNotificationRateChanged(DWORD old) override { calls.push_back("Rate=" + std::to_string(old)); }
    void OnBufferSizeChanged(DWORD old) override { calls.push_back("Buffer=" + std::to_string(old)); }
    void OnFilterChanged(const COPCEventFilterParameters& old) override
    {
        calls.push_back("Filter");
        oldFilter.Assign(old);
    }
    void OnReturnedAttributesChanged() override { calls.push_back("Returned"); }
};
}

TEST(OPCEventSubscriptionParameters, LoadAndSaveUseTheFilterSubKey)
{
    // A scratch registry key under HKEY_CURRENT_USER for this test.
    EventLogTest::ScratchKey key(HKEY_CURRENT_USER, "Software\\MBusTests", "Subscription");
    CRecordingSubscription subscription;
    key.Store().WriteDWORD("NotificationRate", 250);
    subscription.Load(&key.Store()); // missing values keep their fields
    EXPECT_FALSE(subscription.IsActive());
    EXPECT_EQ(250u, subscription.GetNotificationRate());
    EXPECT_EQ(0u, subscription.GetBufferSize());
    // Load runs no hook, although the notification rate changed.
    EXPECT_TRUE(subscription.calls.empty());

    subscription.SetActive(true);
    subscription.SetBufferSize(64);
    subscription.Save(&key.Store());
    bool active = false;
    DWORD value = 0;
    EXPECT_TRUE(key.Store().ReadBool("Active", active));
    EXPECT_TRUE(active);
    EXPECT_TRUE(key.Store().ReadDWORD("BufferSize", value));
    EXPECT_EQ(64u, value);
    // The rate loaded earlier is written back by Save.
    EXPECT_TRUE(key.Store().ReadDWORD("NotificationRate", value));
    EXPECT_EQ(250u, value);

    COPCEventSubscriptionParameters loaded;
    loaded.Load(&key.Store());
    EXPECT_TRUE(loaded.IsActive());
    EXPECT_EQ(64u, loaded.GetBufferSize());
    EXPECT_THROW(loaded.Load(nullptr), CInvalidArgException);
    EXPECT_THROW(loaded.Save(nullptr), CInvalidArgException);
}

TEST(OPCEventSubscriptionParameters, AssignRunsTheHooksOfWhatChanged)
{
    COPCEventSubscriptionParameters source;
    source.SetActive(true);
    source.SetNotificationRate(1000);
    source.GetFilter().SetLowSeverity(200);
    auto list = std::make_unique<COPCEAIDList>();
    list->AddTail(5);
    source.GetReturnedAttributes().Set(3, std::move(list));

    CRecordingSubscription target;
    target.Assign(source);
    // The buffer size is 0 on both sides, so its hook does not run; each old value logged is the
    // target's default.
    const std::vector<std::string> expected = {"Active=0", "Rate=0", "Filter", "Returned"};
    EXPECT_EQ(expected, target.calls);
    // The filter hook saw the old low severity 1, while the target now has 200.
    EXPECT_EQ(1u, target.oldFilter.GetLowSeverity());
    EXPECT_EQ(200u, target.GetFilter().GetLowSeverity());
    ASSERT_EQ(1, target.GetReturnedAttributes().GetCount());
    // The returned attribute list is copied deeply, not shared.
    EXPECT_NE(source.GetReturnedAttributes().Get(3), target.GetReturnedAttributes().Get(3));
    EXPECT_EQ(5u, target.GetReturnedAttributes().Get(3)->GetHead());

    // Equal again: only the returned attributes report, as they are always copied.
    target.calls.clear();
    target.Assign(source);
    EXPECT_EQ(std::vector<std::string>{"Returned"}, target.calls);
    target.calls.clear();
    // Self-assignment runs no hook at all.
    target.Assign(target);
    EXPECT_TRUE(target.calls.empty());
}
