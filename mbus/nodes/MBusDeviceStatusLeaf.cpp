#include "mbus/nodes/MBusDeviceStatusLeaf.h"

#include "idl/OpcDa.h"

namespace
{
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
    if (type >= DeviceStatusLeafType::First && type <= DeviceStatusLeafType::Last)
    {
        const CDeviceStatusLeafFacts& facts = Facts[type - DeviceStatusLeafType::First];
        SetName(facts.name);
        SetCanonicalDataType(facts.canonicalType);
    }
    SetAccessRights(OPC_READABLE);
}

CMBusDeviceStatusLeaf::~CMBusDeviceStatusLeaf() = default;
