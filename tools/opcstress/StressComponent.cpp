/*
 * Builds the stress component's address space. The constructor sets vendor and server name and the
 * list of item IDs clients may add. ReadConfigurationFile puts four leaves under the root and a
 * Remote branch of two leaves on the Stress channel. AddOwnChannel registers that channel next to
 * the base one. Every leaf is created with a cached value of good quality.
 */
#include "tools/opcstress/StressComponent.h"

#include "foundation/time/TickClock.h"
#include "opcserver/channels/QELScanningDeviceChannel.h"
#include "opcserver/runtime/QELBranch.h"
#include "platform/ComVariant.h"
#include "tools/opcstress/StressLeaf.h"

namespace
{
constexpr WORD GoodQuality = 0xC0;

// Creates a CStressLeaf, sets its type and, when channel is not null, its channel, hangs it under
// parent and seeds its cache, so that a read finds a value before any device access.
void AddLeaf(CQELBranchBase* parent, LPCSTR name, VARTYPE type, const CComVariant& value, LPCSTR channel)
{
    CQELLeaf* leaf = new CStressLeaf(name);
    leaf->SetCanonicalDataType(type);
    if (channel != nullptr)
        leaf->SetChannelName(channel);
    parent->AddLeaf(leaf);
    leaf->UpdateCache(GetTickCount64Plus(), CVTQ(value, FILETIME{1, 0}, GoodQuality), S_OK);
}
}

CStressComponent::CStressComponent(LPCSTR serverName, bool withBrokenLeaf) : m_withBrokenLeaf(withBrokenLeaf)
{
    SetVendorName(StressVendor);
    SetServerName(serverName);
    // Some IDs have no leaf, so AddItems meets refusals as well as successes; Broken is offered
    // only when its leaf is built below.
    m_itemIDs = {L"I4", L"R8", L"Text", L"Flag", L"Remote.I4", L"Remote.R8", L"NoSuchLeaf", L""};
    if (m_withBrokenLeaf)
        m_itemIDs.push_back(L"Broken");
}

bool CStressComponent::ReadConfigurationFile(CString)
{
    CQELBranchBase* root = GetRoot();
    AddLeaf(root, "I4", VT_I4, CComVariant(42L), nullptr);
    AddLeaf(root, "R8", VT_R8, CComVariant(1.5), nullptr);
    AddLeaf(root, "Text", VT_BSTR, CComVariant(L"abc"), nullptr);
    AddLeaf(root, "Flag", VT_BOOL, CComVariant(true), nullptr);
    CQELBranch* remote = new CQELBranch("Remote");
    root->AddBranch(remote);
    AddLeaf(remote, "I4", VT_I4, CComVariant(7L), StressChannelName);
    AddLeaf(remote, "R8", VT_R8, CComVariant(2.5), StressChannelName);
    // NoSuchChannel is never added, so this leaf exercises a leaf whose channel does not exist.
    if (m_withBrokenLeaf)
        AddLeaf(root, "Broken", VT_I4, CComVariant(0L), "NoSuchChannel");
    return true;
}

void CStressComponent::AddOwnChannel()
{
    // The base channel comes first, then the Stress channel that both Remote leaves name.
    CQELComponent::AddOwnChannel();
    AddChannel(new CQELScanningDeviceChannel(StressChannelName));
}
