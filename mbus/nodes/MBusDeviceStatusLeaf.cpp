/*
 * Serves read-only statistics leaves under a device branch. Types 1 to 6 take their name and
 * canonical type from a table. A read walks up from the leaf to the device branch and its channel
 * branch. It builds the value from their atomics: the online state from the channel's link state
 * and the device's flag, or one traffic counter. Every read returns good quality and S_OK.
 */
#include "mbus/nodes/MBusDeviceStatusLeaf.h"

#include "foundation/time/FileTime.h"
#include "idl/OpcDa.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusChannelStatusLeaf.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "opcserver/base/VTQ.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

namespace
{
// Entries are indexed by type minus DeviceStatusLeafType::First.
struct CDeviceStatusLeafFacts
{
    const char* name;
    VARTYPE canonicalType;
};

// By type, from 1.
constexpr CDeviceStatusLeafFacts Facts[] = {
    {"Statistics_OnLine", VT_BOOL},        {"Statistics_Retries", VT_I4},     {"Statistics_ReadRequests", VT_I4},
    {"Statistics_WriteRequests", VT_I4},   {"Statistics_SentPackets", VT_I4}, {"Statistics_ReceivedPackets", VT_I4},
};
} // namespace

CMBusDeviceStatusLeaf::CMBusDeviceStatusLeaf(int type) : CQELLeaf(nullptr), m_type(type)
{
    // A type outside 1 to 6 gets no name and no type, and its read returns an empty value with
    // good quality.
    if (type >= DeviceStatusLeafType::First && type <= DeviceStatusLeafType::Last)
    {
        const CDeviceStatusLeafFacts& facts = Facts[type - DeviceStatusLeafType::First];
        SetName(facts.name);
        SetCanonicalDataType(facts.canonicalType);
    }
    SetAccessRights(OPC_READABLE);
}

CMBusDeviceStatusLeaf::~CMBusDeviceStatusLeaf() = default;

void CMBusDeviceStatusLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    // The leaf must sit under a device branch whose parent is a channel branch.
    auto* device = dynamic_cast<CMBusDeviceBranch*>(GetParent());
    EnsureArgument(device != nullptr);
    auto* channel = dynamic_cast<CMBusChannelBranch*>(device->GetParent());
    EnsureArgument(channel != nullptr);

    FILETIME stamp = GetCurrentFileTime();
    CComVariant value;
    // Each counter is loaded once into a VT_I4 value.
    const auto counter = [&value](const std::atomic<long>& count) {
        V_VT(&value) = VT_I4;
        V_I4(&value) = count.load();
    };
    switch (m_type)
    {
    case DeviceStatusLeafType::OnLine:
        V_VT(&value) = VT_I2;
        // Online only while the channel link is Connected and the device's online flag is set.
        V_I2(&value) = channel->linkState.load() == MBusLinkState::Connected && device->online.load()
                           ? StatusFlagTrue
                           : StatusFlagFalse;
        // Stamped with the device's last good answer instead of the current time.
        stamp = UInt64ToFileTime(device->lastGoodAnswerTime.load());
        break;
    case DeviceStatusLeafType::Retries:
        counter(device->retryCount);
        break;
    case DeviceStatusLeafType::ReadRequests:
        counter(device->readRequests);
        break;
    case DeviceStatusLeafType::WriteRequests:
        counter(device->writeRequests);
        break;
    case DeviceStatusLeafType::SentPackets:
        counter(device->sentPackets);
        break;
    case DeviceStatusLeafType::ReceivedPackets:
        counter(device->receivedPackets);
        break;
    default:
        break;
    }
    vtq.Set(value, stamp, OPC_QUALITY_GOOD);
    result = S_OK;
}
