/*
 * Builds the test server's address space from code, whatever path it is given.
 * ReadConfigurationFile adds fixed leaves and branches under the component's root. Most get a
 * canonical type and a first cached value stamped with FixtureValueTime. It also adds the bench
 * items, the browse tree sized by two settings, the read-count signal and the simulated branch.
 * AddOwnChannel adds the "Slow" scanning channel after the base class's own channel, which the
 * slow leaf's channel name refers to. The counting and slow leaves are also kept as raw pointers
 * for in-process tests, while the tree keeps the leaves themselves.
 */
#include "tests/opcfixture/OpcFixtureComponent.h"

#include "foundation/time/TickClock.h"
#include "idl/OpcDa.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/leaves/QELServerCommandLeaf.h"
#include "opcserver/runtime/QELBranch.h"
#include "opcserver/runtime/QELLeaf.h"
#include "opcserver/simulation/QELReadWriteCountSignal.h"
#include "opcserver/simulation/QELRegisterSignal.h"
#include "platform/ComVariant.h"
#include "tests/opcfixture/FixtureBrowseTree.h"
#include "tests/opcfixture/FixtureCountingLeaf.h"
#include "tests/opcfixture/FixtureSlowLeaf.h"
#include "tests/opcfixture/OpcFixtureTree.h"
#include "tests/opcshapes/ShapeData.h"

#include <string>

namespace
{
// Adds the leaf with its type and a first cached value; the parent owns it.
template <class Leaf>
Leaf* AddLeaf(CQELBranchBase* parent, Leaf* leaf, VARTYPE type, const VARIANT& value,
              WORD quality = OPC_QUALITY_GOOD)
{
    // The type is set and the leaf attached before its cache is seeded. Every leaf added through
    // here therefore carries the same timestamp, FixtureValueTime, whenever the server starts;
    // only the tick count differs.
    leaf->SetCanonicalDataType(type);
    parent->AddLeaf(leaf);
    leaf->UpdateCache(GetTickCount64Plus(), CVTQ(value, OpcFixture::FixtureValueTime, quality), S_OK);
    return leaf;
}

// Leaf names are the handles in decimal, 1 to BenchItemCount. Each leaf's canonical type is
// whatever variant type the shape data gives for that handle, e.g. handle 3 gives VT_I4 because 3
// % 3 is 0.
void AddBenchLeaves(CQELBranchBase* root)
{
    CQELBranch* bench = new CQELBranch("Bench");
    root->AddBranch(bench);
    for (DWORD handle = 1; handle <= OpcFixture::BenchItemCount; ++handle)
    {
        CComVariant value;
        EnsureArgument(OpcShapes::MakeItemValue(handle, &value));
        AddLeaf(bench, new CQELLeaf(std::to_string(handle).c_str()), value.vt, value);
    }
}

// The branch "Sim", marked simulated: its leaves read and write signals, not devices.
void AddSimulatedLeaves(CQELBranchBase* root)
{
    // "Reads" gets only a signal name, which is resolved against the component's signals;
    // ReadConfigurationFile registers that signal just before calling this.
    CQELBranch* simulated = new CQELBranch(OpcFixture::SimulatedBranchName);
    simulated->SetSimulated(true);
    root->AddBranch(simulated);
    CQELLeaf* reads = new CQELLeaf("Reads");
    reads->SetSignalName(OpcFixture::ReadCountSignalName);
    simulated->AddLeaf(reads);
    CQELLeaf* registerLeaf = new CQELLeaf("Register");
    // "Register" carries its own signal object as value provider instead of naming a component
    // signal.
    registerLeaf->SetValueProvider(new CQELRegisterSignal("Register"));
    simulated->AddLeaf(registerLeaf);
    // "Undefined" has neither a signal name nor a provider.
    simulated->AddLeaf(new CQELLeaf("Undefined"));
}
} // namespace

COpcFixtureComponent::COpcFixtureComponent()
{
    // Vendor and server names together give the settings key named in OpcFixtureTree.h.
    SetVendorName(OpcFixture::VendorName);
    SetServerName(OpcFixture::ServerName);
}

// The path is ignored: every load builds the same tree.
bool COpcFixtureComponent::ReadConfigurationFile(CString)
{
    using namespace OpcFixture;
    CQELBranchBase* root = GetRoot();
    AddLeaf(root, new CQELLeaf("I4"), VT_I4, CComVariant(I4Value));
    // The pointer stays valid only while the root owns the leaf.
    m_counter = AddLeaf(root, new CFixtureCountingLeaf("Counter"), VT_I4, CComVariant(0L));
    AddLeaf(root, new CQELLeaf("ReadOnly"), VT_I4, CComVariant(1L))->SetAccessRights(OPC_READABLE);
    AddLeaf(root, new CQELLeaf("WriteOnly"), VT_I4, CComVariant(2L))->SetAccessRights(OPC_WRITEABLE);
    AddLeaf(root, new CQELLeaf("NotAddable"), VT_I4, CComVariant(3L))->SetAddable(false);
    // Quality 0x18 is passed in place of the default good quality.
    AddLeaf(root, new CQELLeaf("Quality18"), VT_I4, CComVariant(18L), 0x18);
    AddLeaf(root, new CQELLeaf("Text"), VT_BSTR, CComVariant(L"abc"));
    AddLeaf(root, new CQELLeaf("Flag"), VT_BOOL, CComVariant(true));
    AddLeaf(root, new CQELLeaf("Analog"), VT_R8, CComVariant(50.0))->SetEURange(AnalogLow, AnalogHigh);
    AddLeaf(root, new CQELLeaf("UnknownChannel"), VT_I4, CComVariant(4L))->SetChannelName(MissingChannelName);
    m_slow = AddLeaf(root, new CFixtureSlowLeaf("Slow"), VT_I4, CComVariant(5L));
    // Added without the AddLeaf helper, so no cached value is ever seeded.
    CQELLeaf* unwritten = new CQELLeaf("Unwritten");
    unwritten->SetCanonicalDataType(VT_I4);
    root->AddLeaf(unwritten);
    CQELBranch* area = new CQELBranch("Area");
    root->AddBranch(area);
    AddLeaf(area, new CQELLeaf("Inner"), VT_I4, CComVariant(6L));
    AddBenchLeaves(root);
    // The browse benchmark's generated leaves come from the settings.
    DWORD generated = 0;
    bool inBranches = false;
    // A count of 0 leaves out the Many branch. With inBranches, leaves go 100 to a branch; e.g.
    // 250 gives B0 (L0..L99), B1 and B2 (L200..L249).
    ReadDWORD(BrowseLeavesSetting, generated);
    ReadBool(BrowseLeavesInBranchesSetting, inBranches);
    AddBrowseTree(root, generated, inBranches);
    // The signal must exist under this name before the simulated branch's "Reads" leaf refers to
    // it.
    AddSignal(ReadCountSignalName, new CQELReadWriteCountSignal(ReadCountSignalName, true, false));
    AddSimulatedLeaves(root);
    root->AddLeaf(new CQELServerCommandLeaf);
    return true;
}

void COpcFixtureComponent::AddOwnChannel()
{
    CQELComponent::AddOwnChannel();
    // Added after the base channels, so the slow leaf finds its channel by name.
    AddChannel(new CQELScanningDeviceChannel(OpcFixture::SlowChannelName));
}
