/*
 * Serves the three status leaves of a channel branch. The constructor takes the leaf's name, type
 * and rights from a table indexed by type. Reads report the parent's atomic link state or enabled
 * flag. A boolean written to the enabled leaf sets the flag and saves it in the channel-control
 * file, and every write then caches the written value. The leaf's parent must be a channel branch.
 */
#include "mbus/nodes/MBusChannelStatusLeaf.h"

#include "foundation/time/FileTime.h"
#include "foundation/time/TickClock.h"
#include "idl/OpcDa.h"
#include "idl/OpcError.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/trace/TraceLog.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"

#include <cstdio>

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

// Flags go out as a VT_I2 of −1 or 0.
CComVariant StatusFlag(bool set)
{
    CComVariant value;
    V_VT(&value) = VT_I2;
    V_I2(&value) = set ? StatusFlagTrue : StatusFlagFalse;
    return value;
}
} // namespace

CMBusChannelStatusLeaf::CMBusChannelStatusLeaf(int type) : CQELLeaf(nullptr), m_type(type)
{
    // Facts holds only types 1 to 3, so any other type must not index it.
    if (type < ChannelStatusLeafType::First || type > ChannelStatusLeafType::Last)
        return;
    // Type 1 maps to Facts[0].
    const CChannelStatusLeafFacts& facts = Facts[type - ChannelStatusLeafType::First];
    SetName(facts.name);
    SetCanonicalDataType(facts.canonicalType);
    SetAccessRights(facts.accessRights);
}

CMBusChannelStatusLeaf::~CMBusChannelStatusLeaf() = default;

CMBusChannelBranch& CMBusChannelStatusLeaf::Channel() const
{
    // The cast yields null for a missing parent or one of another class, which EnsureArgument
    // checks before the reference is formed.
    auto* channel = dynamic_cast<CMBusChannelBranch*>(GetParent());
    EnsureArgument(channel != nullptr);
    return *channel;
}

void CMBusChannelStatusLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    const CMBusChannelBranch& channel = Channel();
    CComVariant value;
    switch (m_type)
    {
    case ChannelStatusLeafType::OnLine:
        // Only the Connected state reads as online; every other state reads as false.
        value = StatusFlag(channel.linkState.load() == MBusLinkState::Connected);
        break;
    case ChannelStatusLeafType::Status:
        V_VT(&value) = VT_I4;
        V_I4(&value) = channel.linkState.load();
        break;
    case ChannelStatusLeafType::Enabled:
        value = StatusFlag(channel.enabled.load());
        break;
    // An unknown type gives an empty value, still with good quality.
    default:
        break;
    }
    vtq.Set(value, GetCurrentFileTime(), OPC_QUALITY_GOOD);
    result = S_OK;
}

void CMBusChannelStatusLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    result = S_OK;
    CVTQ written;
    // Without the value flag the cached entry gets only the time and quality.
    if ((writeFlags & WriteFlagValueGiven) != 0)
        written.SetValue(vtq.GetValue());
    written.TimeStampRef() = GetCurrentFileTime();
    written.QualityRef() = OPC_QUALITY_UNCERTAIN;
    if ((writeFlags & WriteFlagValueGiven) != 0)
    {
        // Only the enabled leaf accepts a value, so writing to "Channel_Status" gives
        // OPC_E_BADRIGHTS.
        if ((GetAccessRights() & OPC_WRITEABLE) == 0 || m_type != ChannelStatusLeafType::Enabled)
        {
            result = OPC_E_BADRIGHTS;
        }
        else if (V_VT(&written.GetValue()) == VT_BOOL)
        {
            result = SwitchChannel(V_BOOL(&written.GetValue()) != VARIANT_FALSE);
            if (SUCCEEDED(result))
                written.QualityRef() = OPC_QUALITY_GOOD;
        }
    }
    // The cache is updated on every path with S_OK, so a refused write still shows the value with
    // uncertain quality.
    UpdateCache(GetTickCount64Plus(), written, S_OK);
}

HRESULT CMBusChannelStatusLeaf::SwitchChannel(bool enable)
{
    // The switch holds for this run even when it cannot be remembered.
    CMBusChannelBranch& channel = Channel();
    // The flag is set before the file write, so a failed save still switches the channel for this
    // run.
    channel.enabled = enable;
    if (WritePrivateProfileStringA(channel.GetName(), ChannelControlEnabledKey, enable ? "1" : "0",
                                   GetChannelControlPath()))
        return S_OK;
    // Read straight after the failed call, before other calls can change the last error.
    const DWORD error = GetLastError();
    char text[160];
    std::snprintf(text, sizeof text, "Channel %s: the enabled switch could not be written to %s (error %lu)",
                  channel.GetName().GetString(), GetChannelControlPath().GetString(), static_cast<unsigned long>(error));
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, text, 0);
    // HRESULT_FROM_WIN32(0) is S_OK, so a zero error code is reported as E_FAIL to keep it a
    // failure.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}
