// Simulated leaves of a real component, read and written through its own device
// channel: a leaf that names a signal of the component, a leaf with its own value
// provider, a leaf with neither, all below a branch marked simulated; and a periodic
// scan that stores the signal's value in the cache.
#include "opcserver/runtime/QELComponent.h"

#include "idl/OpcError.h"
#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/ScanRequest.h"
#include "opcserver/simulation/QELReadWriteCountSignal.h"
#include "opcserver/simulation/QELRegisterSignal.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/runtime/ComponentTestSupport.h"
#include "tests/opcserver/runtime/StartedComponentFixture.h"
#include "tests/opcserver/simulation/SignalTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The result the channel gives for a simulated leaf that has neither a signal name nor a value
// provider.
constexpr HRESULT UndefinedSignal = static_cast<HRESULT>(0xC0048002);

// Registers one signal under "Reads" and builds a simulated branch "Sim" with three leaves. The
// leaves cover the three cases: a named signal, their own provider, or nothing. The leaf pointers
// are kept so the tests can reach the leaves.
class CSimulationComponent : public CQELComponent
{
public:
    CSimulationComponent()
    {
        SetVendorName(TestVendor);
        SetServerName(TestServerName);
    }

    bool ReadConfigurationFile(CString) override
    {
        // The signal is built as "Built" but registered as "Reads". TheValueProviderFollowsItsLeaf
        // checks that the registered name wins.
        AddSignal("Reads", new CQELReadWriteCountSignal("Built", true, false));
        auto* branch = new CQELBranch("Sim");
        // Only the branch is marked simulated; its leaves report IsSimulated through it.
        branch->SetSimulated(true);
        GetRoot()->AddBranch(branch);
        m_named = new CQELLeaf("Count");
        m_named->SetSignalName("Reads");
        m_provided = new CQELLeaf("Register");
        m_provided->SetValueProvider(new CQELRegisterSignal("Register"));
        m_unsignalled = new CQELLeaf("Nothing");
        for (CQELLeaf* leaf : {m_named, m_provided, m_unsignalled})
            branch->AddLeaf(leaf);
        return true;
    }

    CQELLeaf* m_named = nullptr;
    CQELLeaf* m_provided = nullptr;
    CQELLeaf* m_unsignalled = nullptr;
};

class SimulatedLeaf : public StartedComponentFixture<CSimulationComponent>
{
protected:
    // Goes through the component's own device channel, so the leaf is reached the same way a
    // channel read reaches it.
    CVTQ Read(CQELLeaf* leaf, HRESULT& result)
    {
        CVTQ vtq;
        m_component->GetOwnChannel().ReadLeaf(leaf, vtq, &result);
        return vtq;
    }
    HRESULT Write(CQELLeaf* leaf, const VARIANT& value)
    {
        // The timestamp is zero and the quality is 0; WriteFlagValueGiven is what the channel
        // receives with the value.
        CVTQ vtq(value, FILETIME{}, 0);
        HRESULT result = E_UNEXPECTED;
        m_component->GetOwnChannel().WriteLeaf(leaf, vtq, WriteFlagValueGiven, &result);
        return result;
    }

    // The fake clock is installed for the whole fixture and never moves, so a written value's
    // timestamp must equal Now().
    CSignalClock m_clock;
};

// Each read of the count leaf gives one more (1, then 2). The register leaf converts the text "5"
// to VT_I4 but rejects "five" with OPC_E_BADTYPE. The leaf without a signal fails both reading and
// writing.
TEST_F(SimulatedLeaf, ReadsAndWritesGoToTheSignals)
{
    ASSERT_TRUE(m_component->m_named->IsSimulated()) << "marked by its branch";
    HRESULT result = E_UNEXPECTED;
    EXPECT_EQ(1, Read(m_component->m_named, result).GetValue().lVal);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(2, Read(m_component->m_named, result).GetValue().lVal);

    EXPECT_EQ(S_OK, Write(m_component->m_provided, CComVariant(L"5")));
    const CVTQ written = Read(m_component->m_provided, result);
    EXPECT_EQ(S_OK, result);
    ASSERT_EQ(VT_I4, written.GetValue().vt) << "converted to the leaf's type first";
    EXPECT_EQ(5, written.GetValue().lVal);
    EXPECT_EQ(0xC0, written.GetQuality());
    EXPECT_EQ(FileTimeToUInt64(m_clock.Now()), FileTimeToUInt64(written.GetTimeStamp()));
    EXPECT_EQ(OPC_E_BADTYPE, Write(m_component->m_provided, CComVariant(L"five")));

    Read(m_component->m_unsignalled, result);
    EXPECT_EQ(UndefinedSignal, result);
    EXPECT_EQ(UndefinedSignal, Write(m_component->m_unsignalled, CComVariant(1L)));
}

// One periodic scan at the 1000 ms rate reads the leaf through its signal and stores the result in
// the cache. Because the count signal rises on every read, the next direct read gives the cached
// value plus one.
TEST_F(SimulatedLeaf, APeriodicScanStoresTheSignalValueInTheCache)
{
    CQELScanningDeviceChannel& channel = m_component->GetOwnChannel();
    CScanRequestBatch batch;
    batch.SetAt(m_component->m_named, 1000);
    channel.ApplyScanRequests(batch);
    channel.PeriodicScanOnce();
    LONGLONG cacheTime = 0;
    CVTQ cache;
    HRESULT result = E_UNEXPECTED;
    m_component->m_named->GetCache(cacheTime, cache, result);
    EXPECT_EQ(S_OK, result);
    ASSERT_EQ(VT_I4, cache.GetValue().vt);
    const LONG scanned = cache.GetValue().lVal;
    EXPECT_GE(scanned, 1);
    HRESULT readResult = E_UNEXPECTED;
    EXPECT_EQ(scanned + 1, Read(m_component->m_named, readResult).GetValue().lVal) << "the cache holds the last read";
    // ScanRateRemove takes the leaf back out of the scan before the test ends.
    batch.SetAt(m_component->m_named, ScanRateRemove);
    channel.ApplyScanRequests(batch);
}

// A provider set on a leaf is linked to the leaf's component. FindValueProvider returns that same
// provider and leaves the leaf's provider as it was.
TEST_F(SimulatedLeaf, TheValueProviderFollowsItsLeaf)
{
    CQELSignal* provider = m_component->m_provided->GetValueProvider();
    ASSERT_NE(nullptr, provider);
    EXPECT_EQ(static_cast<CAbstractComponent*>(m_component), provider->GetSignalComponent());
    CQELSignal* named = nullptr;
    ASSERT_TRUE(m_component->LookupSignal("Reads", named));
    EXPECT_STREQ("Reads", named->GetName()) << "the given name replaces the built one";
    EXPECT_TRUE(m_component->FindValueProvider(m_component->m_provided, provider));
    EXPECT_EQ(m_component->m_provided->GetValueProvider(), provider);
}
} // namespace

// AddSignal under a taken name throws CInvalidArgException and keeps the first signal. The refused
// signal stays unlinked and still belongs to the unique_ptr.
TEST_F(SimulatedLeaf, ASecondSignalUnderATakenNameIsRefusedAndTheFirstStays)
{
    CQELSignal* registered = nullptr;
    ASSERT_TRUE(m_component->LookupSignal("Reads", registered));
    std::unique_ptr<CQELSignal> second(new CQELRegisterSignal("Second"));
    EXPECT_THROW(m_component->AddSignal("Reads", second.get()), CInvalidArgException);
    CQELSignal* after = nullptr;
    ASSERT_TRUE(m_component->LookupSignal("Reads", after));
    EXPECT_EQ(registered, after);
    EXPECT_EQ(nullptr, second->GetSignalComponent());
}

// A signal belongs either to one leaf or to the component's registry, never to both. Once the
// channels exist, ReplaceSignal throws for any signal.
TEST_F(SimulatedLeaf, ASignalHasOneOwner)
{
    // A detached leaf's signal has no component, yet the leaf owns it.
    CQELLeaf detached("Free");
    auto* own = new CQELRegisterSignal("Own");
    detached.SetValueProvider(own);
    // own already belongs to the detached leaf, so registering it throws and nothing is stored
    // under "Own".
    EXPECT_THROW(m_component->AddSignal("Own", own), CInvalidArgException);
    CQELSignal* found = nullptr;
    EXPECT_FALSE(m_component->LookupSignal("Own", found));
    // A registered signal stays the component's.
    CQELSignal* registered = m_component->GetSignal("Reads");
    // A registered signal cannot become a leaf's provider. The leaf keeps own, and the registry
    // keeps its entry.
    EXPECT_THROW(detached.SetValueProvider(registered), CInvalidArgException);
    EXPECT_EQ(own, detached.GetValueProvider());
    EXPECT_EQ(registered, m_component->GetSignal("Reads"));
    EXPECT_THROW(m_component->GetSignal("None"), CInvalidArgException);
    // Once the channels exist no signal is replaced.
    std::unique_ptr<CQELSignal> late(new CQELRegisterSignal("Reads"));
    // The fixture has started the component, so ReplaceSignal refuses. late is not owned and is
    // deleted by its unique_ptr.
    EXPECT_THROW(m_component->ReplaceSignal(late.get()), CInvalidArgException);
    EXPECT_EQ(registered, m_component->GetSignal("Reads"));
    EXPECT_FALSE(late->IsOwned());
}

namespace
{
// A register signal that counts its deletions; the component unlinks it first.
class CCountedSignal : public CQELRegisterSignal
{
public:
    // Holds a reference to the caller's counter, so the counter must outlive every CCountedSignal.
    CCountedSignal(LPCSTR name, int& deleted) : CQELRegisterSignal(name), m_deleted(deleted) {}
    ~CCountedSignal() override
    {
        ++m_deleted;
        // Every deletion must come after the component has unlinked the signal.
        EXPECT_EQ(nullptr, GetSignalComponent()) << GetName().GetString();
    }

private:
    int& m_deleted;
};
} // namespace

// The component is only constructed, not started by the fixture, so ReplaceSignal is allowed here.
// Replacing "Level" deletes first (1), and adding "New" deletes nothing. Destroying the component
// deletes the two it still holds, giving 3.
TEST(SimulatedLeafSignals, ReplaceSignalDeletesTheOneOfTheSameName)
{
    int deleted = 0;
    {
        CSimulationComponent component;
        auto* first = new CCountedSignal("Level", deleted);
        component.AddSignal("Level", first);
        auto* second = new CCountedSignal("Level", deleted);
        component.ReplaceSignal(second);
        EXPECT_EQ(1, deleted);
        EXPECT_EQ(second, component.GetSignal("Level"));
        EXPECT_EQ(static_cast<CAbstractComponent*>(&component), second->GetSignalComponent());
        // Passing the registered signal itself throws and deletes nothing; deleted stays 1.
        EXPECT_THROW(component.ReplaceSignal(second), CInvalidArgException) << "registered already";
        auto* fresh = new CCountedSignal("New", deleted);
        component.ReplaceSignal(fresh);
        EXPECT_EQ(fresh, component.GetSignal("New"));
        EXPECT_EQ(1, deleted);
    }
    EXPECT_EQ(3, deleted) << "the component deletes what it holds";
}

