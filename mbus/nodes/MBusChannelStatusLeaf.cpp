#include "mbus/nodes/MBusChannelStatusLeaf.h"

#include "idl/OpcDa.h"

namespace
{
struct CChannelStatusLeafFacts
{
    const char* name;
    VARTYPE canonicalType;
    DWORD accessRights;
};

// By type, from 1.
constexpr CChannelStatusLeafFacts Facts[] = {
    {"Channel_OnLine", VT_BOOL, OPC_READABLE},
    {"Channel_Status", VT_I4, OPC_READABLE},
    {"Channel_Enabled", VT_BOOL, OPC_READABLE | OPC_WRITEABLE},
};
} // namespace

CMBusChannelStatusLeaf::CMBusChannelStatusLeaf(int type) : CQELLeaf(nullptr), m_type(type)
{
    if (type < ChannelStatusLeafType::First || type > ChannelStatusLeafType::Last)
        return;
    const CChannelStatusLeafFacts& facts = Facts[type - ChannelStatusLeafType::First];
    SetName(facts.name);
    SetCanonicalDataType(facts.canonicalType);
    SetAccessRights(facts.accessRights);
}

CMBusChannelStatusLeaf::~CMBusChannelStatusLeaf() = default;
