/*
 * Unit tests for CQELLeaf, run against a fake object that is both a stub component and an address
 * space, with recording channels that log the leaf calls and posted requests they get.
 * CAttachedLeaf builds a root holding one leaf, attaches it and links the component to itself,
 * then undoes this in reverse order. The tests add and remove items to check the scan period, the
 * in-use state and the Activate/UpdateRate/Deactivate calls. They also cover type conversion, EU
 * information, routing of requests to the device or cache channel, cache reads and writes,
 * properties, and ownership of the value provider. Most tests are tables, and SCOPED_TRACE names
 * each case and step.
 */
#include "opcserver/runtime/QELLeaf.h"

#include "idl/OpcError.h"
#include "opcserver/runtime/AbstractItem.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELComponentBase.h"
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/runtime/QELTag.h"
#include "opcserver/runtime/ScanRequest.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/runtime/FakeChannels.h"
#include "tests/opcserver/runtime/StubComponent.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Two distinct fixed times let a test tell which one a write stored: ComponentNow is what the fake
// component reports as the current time, and GivenTime is what callers put into VTQs.
const FILETIME ComponentNow = {0x11111111, 0x01DA0000};
const FILETIME GivenTime = {0x22222222, 0x01D90000};

// A component with the channels of a test: "$$Component", "Meters" and the cache channel.
class CFakeComponent : public CStubComponent, public CQELAddressSpace
{
public:
    // The root hooks of the lifecycle base are empty: the address space's own serve.
    using CQELAddressSpace::AttachRoot;
    using CQELAddressSpace::CreateRoot;
    using CQELAddressSpace::DeleteRoot;
    using CQELAddressSpace::DetachRoot;
    // Looks the name up as an exact std::map key, so channel names are case-sensitive. On a miss
    // the out parameter is left untouched and false is returned.
    bool LookupChannel(LPCSTR name, CAbstractDeviceChannel*& channel) override
    {
        const auto found = m_channels.find(name);
        if (found == m_channels.end())
            return false;
        channel = found->second;
        return true;
    }
    // Returns null when m_hasCacheChannel is cleared, so the routing test can model a component
    // without a cache channel.
    CAbstractChannel* GetCacheChannel() override { return m_hasCacheChannel ? &m_cache : nullptr; }
    FILETIME GetCurrentTime() override { return ComponentNow; }

    CRecordingDeviceChannel m_own;
    CRecordingDeviceChannel m_meters;
    CRecordingChannel m_cache;
    bool m_hasCacheChannel = true;
    // The registered device channels. ComponentChannelName maps to m_own, and "$$Component" is the
    // default channel name of a new leaf, so any leaf whose channel name was never set connects to
    // m_own.
    std::map<std::string, CAbstractDeviceChannel*> m_channels{{ComponentChannelName, &m_own}, {"Meters", &m_meters}};
};

// Only the update period matters to the leaf here. Tests change m_period directly and then report
// the change through OnItemPeriodChanged.
class CFakeItem : public CAbstractItem
{
public:
    explicit CFakeItem(DWORD period) : m_period(period) {}
    DWORD GetUpdatePeriod() const override { return m_period; }
    CAbstractGroup* GetGroup() const override { return nullptr; }
    void CopyLastValue(CVTQ&, HRESULT&) override {}
    DWORD m_period;
};

// A leaf attached to a fake component below the root; detached and deleted at the end.
class CAttachedLeaf
{
public:
    // The type is set before the leaf joins the root and the root is attached, so the properties
    // built for the attached leaf start from that type. Linking the component comes last, after
    // the tree is in place.
    explicit CAttachedLeaf(LPCSTR name = "Leaf", VARTYPE type = VT_I4)
    {
        m_component.CreateRoot();
        // No delete of m_leaf appears in this class: once AddLeaf has run, the root holds the
        // leaf.
        m_leaf = new CQELLeaf(name);
        m_leaf->SetCanonicalDataType(type);
        m_component.GetRoot()->AddLeaf(m_leaf);
        m_component.AttachRoot();
        m_component.SetComponent(&m_component);
    }
    // Reverses the constructor: the component link goes first, then the root is detached and
    // deleted. Tests must leave the leaf unused before this runs.
    ~CAttachedLeaf()
    {
        m_component.SetComponent(nullptr);
        m_component.DetachRoot();
        m_component.DeleteRoot();
    }
    CAttachedLeaf(const CAttachedLeaf&) = delete;
    CAttachedLeaf& operator=(const CAttachedLeaf&) = delete;

    CQELLeaf* operator->() const { return m_leaf; }
    CQELLeaf* Get() const { return m_leaf; }

    CFakeComponent m_component;
    CQELLeaf* m_leaf;
};

using Call = CRecordingDeviceChannel::Call;
using LeafCall = CRecordingDeviceChannel::LeafCall;

// Sizes the vector from GetPropertyCount before ListPropertyIDs fills it, so the count and the
// list must agree. The order is the leaf's own order, which the tests compare exactly. A detached
// leaf gives an empty vector.
std::vector<DWORD> PropertyIDs(CQELLeaf& leaf)
{
    std::vector<DWORD> ids(static_cast<size_t>(leaf.GetPropertyCount()));
    leaf.ListPropertyIDs(ids.data());
    return ids;
}
}

// Checks a fresh leaf that is not attached: access rights 3, VT_I4, EU range 0 to 100 so the span
// is 100, channel "$$Component", no scan period and no properties. The cache output is prefilled
// with value 5, GivenTime, quality 0xC0 and E_FAIL, so the test proves GetCache overwrites every
// output with a cache that was never written.
TEST(QELLeaf, NewLeafDefaults)
{
    CQELLeaf leaf("Flow");
    EXPECT_STREQ(leaf.GetName(), "Flow");
    EXPECT_STREQ(leaf.GetBrowseName(0), "Flow");
    EXPECT_EQ(leaf.GetAccessRights(), 3u);
    EXPECT_EQ(leaf.GetCanonicalDataType(), VT_I4);
    // Starting at -1 proves that GetEULimits writes both limits.
    double low = -1;
    double high = -1;
    leaf.GetEULimits(low, high);
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 100.0);
    EXPECT_EQ(leaf.GetEUSpan(), 100.0);
    EXPECT_TRUE(leaf.IsAddable());
    EXPECT_STREQ(leaf.GetChannelName(), "$$Component");
    EXPECT_EQ(leaf.GetScanPeriod(), ScanRateNone);
    EXPECT_FALSE(leaf.IsInUse());
    EXPECT_EQ(leaf.GetChannel(), nullptr);
    EXPECT_EQ(leaf.GetValueProvider(), nullptr);
    EXPECT_TRUE(leaf.IsLeaf());
    LONGLONG cacheTime = 0;
    CVTQ cache(CComVariant(5), GivenTime, 0xC0);
    HRESULT cacheResult = E_FAIL;
    leaf.GetCache(cacheTime, cache, cacheResult);
    EXPECT_EQ(cacheTime, CacheTimeNever);
    EXPECT_EQ(cache.GetValue().vt, VT_EMPTY);
    EXPECT_EQ(cache.GetQuality(), 0);
    EXPECT_EQ(cacheResult, S_OK);
    EXPECT_EQ(leaf.GetPropertyCount(), 0);
}

// The browse name comes from the name as it is when queried, not as it was at construction.
TEST(QELLeaf, BrowseNameFollowsTheName)
{
    CQELLeaf leaf("Old");
    leaf.SetName("New");
    EXPECT_STREQ(leaf.GetBrowseName(0), "New");
}

// Each step adds, removes or changes the period of one of three items. It then checks the scan
// period, the in-use state, the channel, and exactly the channel calls made in that step. The scan
// period is the shortest item period. Items with ScanRateNone do not lower it, and it is
// ScanRateNone when no item has a period. UpdateRate is called only when the period moves, and
// Activate/Deactivate mark the first item added and the last one removed.
TEST(QELLeaf, ItemsAndScanPeriod)
{
    struct Step
    {
        char operation; // '+' add, '-' remove, '~' period change (new period in value)
        int item;
        DWORD value; // period of an added item, new period for '~'
        DWORD scanPeriod;
        bool inUse;
        std::vector<LeafCall> calls; // channel calls of this step, leaf filled in below
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // Short alias to keep the table readable.
    const DWORD None = ScanRateNone;
    // Trace of "period changes": items of 1000 and 2000 give 1000. Changing item 1 to 300 gives
    // 300, and changing it to 5000 returns to 1000. Item 0 set to None leaves 5000, and item 1 set
    // to None leaves None, with one UpdateRate each time.
    const Case cases[] = {
        {"inactive, 1000, 500, remove 500, remove all",
         {{'+', 0, None, None, true, {{Call::Activate, nullptr}}},
          {'+', 1, 1000, 1000, true, {{Call::UpdateRate, nullptr, 1000}}},
          {'+', 2, 500, 500, true, {{Call::UpdateRate, nullptr, 500}}},
          {'-', 2, 0, 1000, true, {{Call::UpdateRate, nullptr, 1000}}},
          {'-', 1, 0, None, true, {{Call::UpdateRate, nullptr, None}}},
          {'-', 0, 0, None, false, {{Call::Deactivate, nullptr}}}}},
        {"first item active",
         {{'+', 0, 250, 250, true, {{Call::Activate, nullptr}, {Call::UpdateRate, nullptr, 250}}},
          {'-', 0, 0, None, false, {{Call::UpdateRate, nullptr, None}, {Call::Deactivate, nullptr}}}}},
        {"longer period changes nothing, removing it neither",
         {{'+', 0, 100, 100, true, {{Call::Activate, nullptr}, {Call::UpdateRate, nullptr, 100}}},
          {'+', 1, 900, 100, true, {}},
          {'-', 1, 0, 100, true, {}}}},
        {"period changes",
         {{'+', 0, 1000, 1000, true, {{Call::Activate, nullptr}, {Call::UpdateRate, nullptr, 1000}}},
          {'+', 1, 2000, 1000, true, {}},
          {'~', 1, 300, 300, true, {{Call::UpdateRate, nullptr, 300}}},
          {'~', 1, 5000, 1000, true, {{Call::UpdateRate, nullptr, 1000}}},
          {'~', 0, None, 5000, true, {{Call::UpdateRate, nullptr, 5000}}},
          {'~', 1, None, None, true, {{Call::UpdateRate, nullptr, None}}}}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // A fresh leaf for each case keeps calls and items from leaking between cases. The leaf
        // keeps its default channel name, so its calls land on m_own.
        CAttachedLeaf leaf;
        CRecordingDeviceChannel& channel = leaf.m_component.m_own;
        // step.item indexes these three slots. The unique_ptr keeps each item alive while the leaf
        // may still hold it, up to the end of the case.
        std::vector<std::unique_ptr<CFakeItem>> items(3);
        for (size_t index = 0; index < testCase.steps.size(); ++index)
        {
            const Step& step = testCase.steps[index];
            SCOPED_TRACE(index);
            // Cleared every step so that each step's expected calls are compared alone.
            channel.m_leafCalls.clear();
            std::unique_ptr<CFakeItem>& item = items[step.item];
            if (step.operation == '+')
            {
                item = std::make_unique<CFakeItem>(step.value);
                leaf->AddItem(item.get());
            }
            else if (step.operation == '-')
                leaf->RemoveItem(item.get());
            else
            {
                // The period is updated before the call and the former value is passed in, so the
                // leaf sees the new period through GetUpdatePeriod and the old one as the
                // argument.
                const DWORD old = item->m_period;
                item->m_period = step.value;
                leaf->OnItemPeriodChanged(item.get(), old);
            }
            EXPECT_EQ(leaf->GetScanPeriod(), step.scanPeriod);
            EXPECT_EQ(leaf->IsInUse(), step.inUse);
            // A leaf is connected to its channel exactly while it is in use.
            EXPECT_EQ(leaf->GetChannel(), step.inUse ? &channel : nullptr);
            std::vector<LeafCall> expected = step.calls;
            // The leaf is created per case after the table is built, so the expected calls get its
            // address here.
            for (LeafCall& call : expected)
                call.leaf = leaf.Get();
            EXPECT_EQ(channel.m_leafCalls, expected);
        }
        // The leaf must not be in use when it is deleted.
        for (std::unique_ptr<CFakeItem>& item : items)
            if (item != nullptr && leaf->IsInUse())
                try
                {
                    // A slot can still hold an item already removed from the leaf. RemoveItem
                    // refuses such an item with CInvalidArgException, which is swallowed here.
                    leaf->RemoveItem(item.get());
                }
                catch (const CInvalidArgException&)
                {
                }
        ASSERT_FALSE(leaf->IsInUse());
    }
}

// Each refused call must leave the leaf as it was. A null item and a zero period are refused
// before any connection is made, so no channel call is logged. Then an unknown item, and a change
// to a zero period, are refused for a leaf that holds one item.
TEST(QELLeaf, BrokenItemRulesAreRefusedWithoutAChange)
{
    CAttachedLeaf leaf;
    CFakeItem zero(0);
    CFakeItem stranger(1000);
    CFakeItem member(1000);
    EXPECT_THROW(leaf->AddItem(nullptr), CInvalidArgException);
    EXPECT_THROW(leaf->AddItem(&zero), CInvalidArgException);
    EXPECT_FALSE(leaf->IsInUse());
    EXPECT_EQ(leaf->GetItemCount(), 0);
    EXPECT_TRUE(leaf.m_component.m_own.m_leafCalls.empty());

    leaf->AddItem(&member);
    EXPECT_THROW(leaf->RemoveItem(&stranger), CInvalidArgException);
    EXPECT_THROW(leaf->OnItemPeriodChanged(&stranger, 1000), CInvalidArgException);
    EXPECT_THROW(leaf->OnItemPeriodChanged(&member, 0), CInvalidArgException);
    member.m_period = 10; // changed without telling the leaf: below the scan period
    // With the item's period at 10, below the scan period of 1000, removal throws and the item
    // stays counted. Restoring 1000 lets the removal succeed.
    EXPECT_THROW(leaf->RemoveItem(&member), CInvalidArgException);
    EXPECT_EQ(leaf->GetItemCount(), 1);
    member.m_period = 1000;
    leaf->RemoveItem(&member);
    EXPECT_FALSE(leaf->IsInUse());
}

// The connection is made on the first AddItem, by looking the leaf's channel name up through its
// component. An unknown name, a wrong-case name or a missing component makes AddItem throw, and
// the leaf stays unused, without a channel and without the item. A good name connects to that
// channel only, and m_own gets no calls.
TEST(QELLeaf, FailedConnectionLeavesTheLeafUnused)
{
    struct Case
    {
        const char* name;
        bool attached;
        const char* channelName;
        bool connects;
    };
    const Case cases[] = {
        {"named channel", true, "Meters", true},
        {"unknown channel", true, "Nowhere", false},
        {"channel names are case-sensitive", true, "meters", false},
        {"not attached to a component", false, "$$Component", false},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CAttachedLeaf leaf;
        if (!testCase.attached)
            leaf.m_component.SetComponent(nullptr);
        leaf->SetChannelName(testCase.channelName);
        // An item without a period, so a successful connection logs Activate alone, without
        // UpdateRate.
        CFakeItem item(ScanRateNone);
        if (!testCase.connects)
        {
            EXPECT_THROW(leaf->AddItem(&item), CInvalidArgException);
            EXPECT_FALSE(leaf->IsInUse());
            EXPECT_EQ(leaf->GetChannel(), nullptr);
            EXPECT_EQ(leaf->GetItemCount(), 0);
            continue;
        }
        leaf->AddItem(&item);
        EXPECT_EQ(leaf->GetChannel(), &leaf.m_component.m_meters);
        EXPECT_EQ(leaf.m_component.m_meters.m_leafCalls, (std::vector<LeafCall>{{Call::Activate, leaf.Get()}}));
        EXPECT_TRUE(leaf.m_component.m_own.m_leafCalls.empty());
        leaf->RemoveItem(&item);
    }
}

// Eight threads each add and remove their own item 200 times, with periods from 100 to 176 that
// vary by thread and round. For example, thread 3 in round 10 uses 100 + 30 + 3 = 133. How many
// activations occur depends on how the threads overlap, so the test checks only that they balance
// the deactivations and that at least one happened.
TEST(QELLeaf, ConcurrentItemsKeepTheInvariants)
{
    CAttachedLeaf leaf;
    constexpr int ThreadCount = 8;
    constexpr int Rounds = 200;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < ThreadCount; ++thread)
        threads.emplace_back([&, thread] {
            for (int round = 0; round < Rounds; ++round)
            {
                CFakeItem item(static_cast<DWORD>(100 + thread * 10 + round % 7));
                // Each item is removed before it leaves scope at the end of the round.
                leaf->AddItem(&item);
                leaf->RemoveItem(&item);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(leaf->IsInUse());
    EXPECT_EQ(leaf->GetScanPeriod(), ScanRateNone);
    EXPECT_EQ(leaf->GetChannel(), nullptr);
    int activations = 0;
    int deactivations = 0;
    for (const LeafCall& call : leaf.m_component.m_own.m_leafCalls)
    {
        activations += call.call == Call::Activate;
        deactivations += call.call == Call::Deactivate;
    }
    EXPECT_EQ(activations, deactivations);
    EXPECT_GE(activations, 1);
}

// The tag is handed to the test, which deletes it through the unique_ptr. A new tag refers back to
// its leaf, has no rate and is never due.
TEST(QELLeaf, CreateTagMakesAnUnscheduledEntry)
{
    CQELLeaf leaf("Leaf");
    std::unique_ptr<CQELTag> tag(leaf.CreateTag());
    EXPECT_EQ(tag->GetLeaf(), &leaf);
    EXPECT_EQ(tag->GetRate(), ScanRateNone);
    EXPECT_EQ(tag->GetNextDueTime(), NeverDueTime);
}

// Conversion works in place. On success the type changes and quality 0xC0 stays. A VT_EMPTY
// request leaves the value as it was. On failure the variant error code is returned, the value is
// kept as given, and the quality drops to 0.
TEST(QELLeaf, ConvertToRequestedType)
{
    struct Case
    {
        const char* name;
        CComVariant value;
        VARTYPE requested;
        HRESULT result;
        VARTYPE resultType;
        WORD quality;
    };
    const Case cases[] = {
        {"VT_I4 to text", CComVariant(42), VT_BSTR, S_OK, VT_BSTR, 0xC0},
        {"text to VT_R8", CComVariant("2.5"), VT_R8, S_OK, VT_R8, 0xC0},
        {"no type asked", CComVariant(42), VT_EMPTY, S_OK, VT_I4, 0xC0},
        {"text that is no number", CComVariant("abc"), VT_I4, DISP_E_TYPEMISMATCH, VT_BSTR, 0},
        {"out of range", CComVariant(100000), VT_I2, DISP_E_OVERFLOW, VT_I4, 0},
    };
    CQELLeaf leaf("Leaf");
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CVTQ vtq(testCase.value, GivenTime, 0xC0);
        HRESULT result = E_UNEXPECTED;
        leaf.ConvertToRequestedType(testCase.requested, vtq, result);
        EXPECT_EQ(result, testCase.result);
        EXPECT_EQ(vtq.GetValue().vt, testCase.resultType);
        EXPECT_EQ(vtq.GetQuality(), testCase.quality);
        if (FAILED(testCase.result))
        {
            // Only failed cases keep the original value; the others changed its type.
            EXPECT_TRUE(CComVariant(vtq.GetValue()) == testCase.value);
        }
    }
    // Beyond the type, the text itself is checked: 42 becomes L"42".
    CVTQ text(CComVariant(42), GivenTime, 0xC0);
    HRESULT result = E_FAIL;
    leaf.ConvertToRequestedType(VT_BSTR, text, result);
    EXPECT_STREQ(text.GetValue().bstrVal, L"42");
}

// Converts to the leaf's canonical type in place. VT_EMPTY as the canonical type leaves the value
// alone. An empty value and text that does not parse both report OPC_E_BADTYPE. Overflow codes
// pass through as they are, for example 100000 to VT_I2 or -1 to VT_UI4, and in every failing case
// the value keeps its type.
TEST(QELLeaf, ConvertToCanonicalType)
{
    struct Case
    {
        const char* name;
        CComVariant value;
        VARTYPE canonical;
        HRESULT result;
        VARTYPE resultType;
    };
    const Case cases[] = {
        {"text to VT_I4", CComVariant("17"), VT_I4, S_OK, VT_I4},
        {"no canonical type", CComVariant("17"), VT_EMPTY, S_OK, VT_BSTR},
        {"empty value", CComVariant(), VT_I4, OPC_E_BADTYPE, VT_EMPTY},
        {"text that is no number", CComVariant("abc"), VT_I4, OPC_E_BADTYPE, VT_BSTR},
        {"overflow passes through", CComVariant(100000), VT_I2, DISP_E_OVERFLOW, VT_I4},
        {"negative to VT_UI4", CComVariant(-1), VT_UI4, DISP_E_OVERFLOW, VT_I4},
    };
    CQELLeaf leaf("Leaf");
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CComVariant value(testCase.value);
        HRESULT result = E_UNEXPECTED;
        leaf.ConvertToCanonicalType(testCase.canonical, value, result);
        EXPECT_EQ(result, testCase.result);
        EXPECT_EQ(value.vt, testCase.resultType);
    }
}

TEST(QELLeaf, IsDataTypeSupported)
{
    CQELLeaf leaf("Leaf");
    const VARTYPE supported[] = {VT_EMPTY, VT_I4, VT_BSTR, VT_R8, VT_ARRAY | VT_R8, VT_UI4};
    for (VARTYPE type : supported)
        EXPECT_TRUE(leaf.IsDataTypeSupported(type)) << type;
    // 64-bit integers and VT_VECTOR types are refused, while a safe array of VT_R8 is accepted.
    // Streaming the type names the failing one.
    const VARTYPE refused[] = {VT_I8, VT_UI8, VT_VECTOR | VT_I4};
    for (VARTYPE type : refused)
        EXPECT_FALSE(leaf.IsDataTypeSupported(type)) << type;
}

// Numeric scalars have EU type 1 and the others 0. With type 0 the EU information is VT_EMPTY, and
// both limits and span throw. With type 1 it is a one-dimensional VT_R8 safe array of two elements
// holding the 0 and 100 defaults. The info variant starts as 7 to prove GetEUInfo overwrites it.
TEST(QELLeaf, EUInformation)
{
    struct Case
    {
        VARTYPE type;
        DWORD euType;
    };
    const Case cases[] = {{VT_I4, 1}, {VT_R8, 1}, {VT_UI1, 1}, {VT_I8, 1}, {VT_BSTR, 0}, {VT_BOOL, 0}, {VT_DATE, 0},
                          {static_cast<VARTYPE>(VT_ARRAY | VT_R8), 0}};
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.type);
        CQELLeaf leaf("Leaf");
        leaf.SetCanonicalDataType(testCase.type);
        EXPECT_EQ(leaf.GetEUType(), testCase.euType);
        CComVariant info(7);
        ASSERT_EQ(leaf.GetEUInfo(&info), S_OK);
        if (testCase.euType == 0)
        {
            EXPECT_EQ(info.vt, VT_EMPTY);
            double low = 0;
            double high = 0;
            EXPECT_THROW(leaf.GetEULimits(low, high), CInvalidArgException);
            EXPECT_THROW(leaf.GetEUSpan(), CInvalidArgException);
            continue;
        }
        ASSERT_EQ(info.vt, VT_ARRAY | VT_R8);
        ASSERT_EQ(SafeArrayGetDim(info.parray), 1u);
        // The bounds are read rather than assumed zero-based, and each element is then fetched
        // from the lower bound upward.
        LONG lower = -1;
        LONG upper = -1;
        SafeArrayGetLBound(info.parray, 1, &lower);
        SafeArrayGetUBound(info.parray, 1, &upper);
        ASSERT_EQ(upper - lower, 1);
        double limits[2] = {-1, -1};
        for (LONG index = 0; index < 2; ++index)
        {
            LONG at = lower + index;
            SafeArrayGetElement(info.parray, &at, &limits[index]);
        }
        EXPECT_EQ(limits[0], 0.0);
        EXPECT_EQ(limits[1], 100.0);
    }
    // The span is high minus low: -5 to 5 gives 10.
    CQELLeaf ranged("Ranged");
    ranged.SetEURange(-5.0, 5.0);
    EXPECT_EQ(ranged.GetEUSpan(), 10.0);
}

// Device access goes to the leaf's own device channel, and only while the leaf is in use. Any
// other request goes to the component's cache channel, even without items, but fails when there is
// no cache channel. A request naming another leaf, or a leaf outside any address space, is
// refused. A refused submission posts to neither queue. An accepted one is posted once, keeping
// transaction handle 9 and the subject leaf.
TEST(QELLeaf, SubmitRequestRouting)
{
    struct Case
    {
        const char* name;
        bool inUse;
        bool deviceAccess;
        bool cacheChannel;
        bool inAddressSpace;
        bool otherLeaf;
        char target; // 'd' device channel, 'c' cache channel, 'x' refused
    };
    const Case cases[] = {
        {"device access", true, true, true, true, false, 'd'},
        {"cache read", true, false, true, true, false, 'c'},
        {"cache read without items", false, false, true, true, false, 'c'},
        {"device access without a channel", false, true, true, true, false, 'x'},
        {"no cache channel yet", true, false, false, true, false, 'x'},
        {"request of another leaf", true, true, true, true, true, 'x'},
        {"leaf outside an address space", true, true, true, false, false, 'x'},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CAttachedLeaf leaf;
        CFakeItem item(1000);
        if (testCase.inUse)
            leaf->AddItem(&item);
        // Cleared in the "no cache channel yet" case, so GetCacheChannel returns null there.
        leaf.m_component.m_hasCacheChannel = testCase.cacheChannel;
        std::unique_ptr<CQELLeaf> loose;
        CQELLeaf* subject = leaf.Get();
        if (!testCase.inAddressSpace)
            subject = (loose = std::make_unique<CQELLeaf>("Loose")).get();
        CQELLeaf other("Other");
        CIORequest request(9, 1, 2, 3, false, testCase.otherLeaf ? &other : subject, CComVariant(), GivenTime, 0, 0);
        if (testCase.target == 'x')
            EXPECT_THROW(subject->SubmitRequest(request, testCase.deviceAccess), CInvalidArgException);
        else
            subject->SubmitRequest(request, testCase.deviceAccess);
        const std::vector<CIORequest>& device = leaf.m_component.m_own.m_posted;
        const std::vector<CIORequest>& cache = leaf.m_component.m_cache.m_posted;
        EXPECT_EQ(device.size(), testCase.target == 'd' ? 1u : 0u);
        EXPECT_EQ(cache.size(), testCase.target == 'c' ? 1u : 0u);
        // Whichever queue received the request must hold it unchanged.
        for (const std::vector<CIORequest>* queue : {&device, &cache})
            if (!queue->empty())
            {
                EXPECT_EQ(queue->front().GetTransactionHandle(), 9u);
                EXPECT_EQ(queue->front().GetLeaf(), subject);
            }
        // Leaves the leaf unused before CAttachedLeaf tears down.
        if (testCase.inUse)
            leaf->RemoveItem(&item);
    }
}

// ReadDevice returns the cached VTQ and the stored result, here S_FALSE with quality 0x40.
// Clearing the returned variant then leaves the cached text and cache time 1234 intact.
// UpdateCache works on a leaf that is not attached.
TEST(QELLeaf, ReadDeviceCopiesTheCache)
{
    CQELLeaf leaf("Leaf");
    leaf.UpdateCache(1234, CVTQ(CComVariant("value"), GivenTime, 0x40), S_FALSE);
    CVTQ read;
    HRESULT result = E_FAIL;
    leaf.ReadDevice(read, result);
    EXPECT_EQ(result, S_FALSE);
    EXPECT_EQ(read.GetQuality(), 0x40);
    ASSERT_EQ(read.GetValue().vt, VT_BSTR);
    EXPECT_STREQ(read.GetValue().bstrVal, L"value");
    // A copy: changing it leaves the cache alone.
    VariantClear(&read.Value());
    LONGLONG time = 0;
    CVTQ cache;
    leaf.GetCache(time, cache, result);
    EXPECT_EQ(time, 1234);
    EXPECT_EQ(cache.GetValue().vt, VT_BSTR);
}

// The value flag is required. The timestamp flag selects the VTQ's time, otherwise the component's
// current time is used. The quality flag selects the VTQ's 0x54, otherwise 0xC0 is used. Every
// write stores S_OK and a cache time other than CacheTimeNever. Property 3 reads back the stored
// quality right after the write.
TEST(QELLeaf, WriteDeviceStoresInTheCache)
{
    struct Case
    {
        const char* name;
        BYTE flags;
        FILETIME expectedTime;
        WORD expectedQuality;
    };
    const Case cases[] = {
        {"value only", WriteFlagValueGiven, ComponentNow, 0xC0},
        {"with timestamp", WriteFlagValueGiven | WriteFlagTimeStampGiven, GivenTime, 0xC0},
        {"with quality", WriteFlagValueGiven | WriteFlagQualityGiven, ComponentNow, 0x54},
        {"with both", WriteFlagValueGiven | WriteFlagTimeStampGiven | WriteFlagQualityGiven, GivenTime, 0x54},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CAttachedLeaf leaf;
        CVTQ written(CComVariant(77), GivenTime, 0x54);
        HRESULT result = E_FAIL;
        leaf->WriteDevice(written, testCase.flags, result);
        EXPECT_EQ(result, S_OK);
        LONGLONG time = 0;
        CVTQ cache;
        HRESULT cacheResult = E_FAIL;
        leaf->GetCache(time, cache, cacheResult);
        EXPECT_NE(time, CacheTimeNever);
        EXPECT_EQ(cacheResult, S_OK);
        EXPECT_TRUE(CComVariant(cache.GetValue()) == CComVariant(77));
        EXPECT_EQ(cache.GetTimeStamp().dwLowDateTime, testCase.expectedTime.dwLowDateTime);
        EXPECT_EQ(cache.GetTimeStamp().dwHighDateTime, testCase.expectedTime.dwHighDateTime);
        EXPECT_EQ(cache.GetQuality(), testCase.expectedQuality);
        // The properties show the write at once.
        CComVariant quality;
        ASSERT_TRUE(leaf->LookupPropertyValue(3, 0, &quality));
        EXPECT_EQ(quality.iVal, static_cast<SHORT>(testCase.expectedQuality));
    }
    // Writing without the value flag throws. A leaf never attached throws even with the value
    // flag.
    CAttachedLeaf leaf;
    CVTQ noValue;
    HRESULT result = S_OK;
    EXPECT_THROW(leaf->WriteDevice(noValue, WriteFlagTimeStampGiven, result), CInvalidArgException);
    CQELLeaf detached("Detached");
    EXPECT_THROW(detached.WriteDevice(noValue, WriteFlagValueGiven, result), CInvalidArgException);
}

// Attached leaves list their properties in a fixed order, 13 for VT_I4 and 11 for VT_BSTR; the
// text leaf lacks 102 and 103. Listing and walking give the same order. Property 1 is the type as
// VT_I2, 15000 the name, and 2 the value, empty before any store. An unknown ID gives false and
// OPC_E_INVALID_PID. Every item-ID request here fails and leaves its output untouched.
TEST(QELLeaf, PropertiesOfAttachedLeaves)
{
    struct Case
    {
        VARTYPE type;
        std::vector<DWORD> ids;
    };
    const Case cases[] = {
        {VT_I4, {102, 15008, 5, 2, 15001, 7, 4, 103, 1, 15009, 15000, 6, 3}},
        {VT_BSTR, {15008, 5, 2, 15001, 7, 4, 1, 15009, 15000, 6, 3}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.type);
        CAttachedLeaf leaf("Temp", testCase.type);
        EXPECT_EQ(PropertyIDs(*leaf.Get()), testCase.ids);
        std::vector<DWORD> walked;
        POSITION position = nullptr;
        DWORD id = 0;
        // GetFirstPropertyID starts the walk from the position, and the loop ends when either call
        // returns false.
        for (bool more = leaf->GetFirstPropertyID(position, id); more; more = leaf->GetNextPropertyID(position, id))
            walked.push_back(id);
        EXPECT_EQ(walked, testCase.ids);

        CComVariant value;
        HRESULT result = E_FAIL;
        ASSERT_TRUE(leaf->GetPropertyValue(1, 0, &value, result));
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(value.vt, VT_I2);
        EXPECT_EQ(value.iVal, static_cast<SHORT>(testCase.type));
        ASSERT_TRUE(leaf->GetPropertyValue(15000, 0, &value, result));
        EXPECT_STREQ(value.bstrVal, L"Temp");
        ASSERT_TRUE(leaf->GetPropertyValue(2, 0, &value, result));
        EXPECT_EQ(value.vt, VT_EMPTY);
        EXPECT_FALSE(leaf->GetPropertyValue(100, 0, &value, result));
        EXPECT_EQ(result, OPC_E_INVALID_PID);

        CString itemID = "unchanged";
        EXPECT_EQ(leaf->GetPropertyItemID(1, itemID), OPC_E_INVALID_PID);
        EXPECT_EQ(leaf->GetPropertyItemID(7, itemID), E_FAIL);
        EXPECT_EQ(leaf->GetPropertyItemID(200, itemID), OPC_E_INVALID_PID);
        EXPECT_STREQ(itemID, "unchanged");
    }
}

// A store updates value and quality properties even with a failing result. Settings update their
// properties while the leaf is attached: access rights in 5, EU type in 7 (0 after the switch to
// VT_BSTR) and addability in 15009. Detaching empties the properties, and reattaching rebuilds
// them from the current type.
TEST(QELLeaf, PropertiesFollowTheLeaf)
{
    CAttachedLeaf leaf("Temp");
    // Value properties follow every store, a bad one too.
    leaf->UpdateCache(1, CVTQ(CComVariant(3.5), GivenTime, 0x18), E_FAIL);
    CComVariant value;
    ASSERT_TRUE(leaf->LookupPropertyValue(2, 0, &value));
    EXPECT_TRUE(value == CComVariant(3.5));
    ASSERT_TRUE(leaf->LookupPropertyValue(3, 0, &value));
    EXPECT_EQ(value.iVal, 0x18);
    // Settings changes refresh the others while the leaf is in the address space.
    leaf->SetAccessRights(1);
    ASSERT_TRUE(leaf->LookupPropertyValue(5, 0, &value));
    EXPECT_EQ(value.lVal, 1);
    leaf->SetCanonicalDataType(VT_BSTR);
    ASSERT_TRUE(leaf->LookupPropertyValue(7, 0, &value));
    EXPECT_EQ(value.lVal, 0);
    leaf->SetAddable(false);
    ASSERT_TRUE(leaf->LookupPropertyValue(15009, 0, &value));
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);
    // Detached: no properties until attached again.
    leaf.m_component.SetComponent(nullptr);
    EXPECT_EQ(leaf->GetPropertyCount(), 0);
    leaf.m_component.SetComponent(&leaf.m_component);
    EXPECT_EQ(leaf->GetPropertyCount(), 11); // emptied on detach: no EU limits for a text leaf
}

namespace
{
// A signal that reports the component links it is given and its deletion.
class CWatchedSignal : public CQELSignal
{
public:
    // Holds a reference, so the log must outlive the signal; each test declares it outside the
    // scope holding the leaves.
    explicit CWatchedSignal(std::vector<std::string>& log) : m_log(log) {}
    ~CWatchedSignal() override { m_log.push_back("deleted"); }
    // Reads GetSignalComponent when called, so the log shows the link as it is after the leaf's
    // change.
    void OnComponentChanged(CAbstractComponent*) override
    {
        m_log.push_back(GetSignalComponent() != nullptr ? "linked" : "unlinked");
    }

private:
    std::vector<std::string>& m_log;
};
}

// Setting a signal links it, and setting the same one again logs nothing. Setting a new one
// deletes the old one before linking the new one. Unlinking and relinking the component are passed
// on. Teardown unlinks the signal and then deletes it with the leaf. A leaf never attached never
// links its signal, and setting null deletes it.
TEST(QELLeaf, TheValueProviderIsLinkedWhileAttachedAndDeletedWithTheLeaf)
{
    std::vector<std::string> log;
    {
        CAttachedLeaf leaf;
        EXPECT_EQ(nullptr, leaf->GetValueProvider());
        auto* first = new CWatchedSignal(log);
        leaf->SetValueProvider(first);
        EXPECT_EQ(static_cast<CAbstractComponent*>(&leaf.m_component), first->GetSignalComponent());
        leaf->SetValueProvider(first);
        EXPECT_EQ(first, leaf->GetValueProvider()) << "setting the same signal keeps it";
        leaf->SetValueProvider(new CWatchedSignal(log));
        EXPECT_EQ((std::vector<std::string>{"linked", "deleted", "linked"}), log);
        log.clear();
        leaf.m_component.SetComponent(nullptr);
        EXPECT_EQ(nullptr, leaf->GetValueProvider()->GetSignalComponent());
        leaf.m_component.SetComponent(&leaf.m_component);
        EXPECT_EQ(static_cast<CAbstractComponent*>(&leaf.m_component), leaf->GetValueProvider()->GetSignalComponent());
        EXPECT_EQ((std::vector<std::string>{"unlinked", "linked"}), log);
        log.clear();
    }
    EXPECT_EQ((std::vector<std::string>{"unlinked", "deleted"}), log);

    log.clear();
    {
        CQELLeaf detached("Free");
        detached.SetValueProvider(new CWatchedSignal(log));
        EXPECT_EQ(nullptr, detached.GetValueProvider()->GetSignalComponent());
        detached.SetValueProvider(nullptr);
        EXPECT_EQ((std::vector<std::string>{"deleted"}), log);
    }
}

// A signal already held by another leaf is refused. Both leaves keep their own signals and nothing
// is deleted. At the end of the scope each leaf deletes its signal exactly once, which gives two
// entries.
TEST(QELLeaf, ASignalOwnedByAnotherLeafIsRefusedWithoutAChange)
{
    std::vector<std::string> log;
    {
        CQELLeaf first("First");
        CQELLeaf second("Second");
        auto* shared = new CWatchedSignal(log);
        first.SetValueProvider(shared);
        auto* own = new CWatchedSignal(log);
        second.SetValueProvider(own);
        EXPECT_THROW(second.SetValueProvider(shared), CInvalidArgException);
        EXPECT_EQ(own, second.GetValueProvider());
        EXPECT_EQ(shared, first.GetValueProvider());
        EXPECT_TRUE(log.empty()) << "nothing deleted";
    }
    EXPECT_EQ((std::vector<std::string>{"deleted", "deleted"}), log) << "each deleted once";
}

