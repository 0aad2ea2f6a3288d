/*
 * Parses one [TAG] row into the fields the decoders and the scaling need, and performs the tag's
 * device reads and writes. Both find the channel branch through the leaf's M-Bus channel and the
 * device branch as the parent, then work under the channel lock. A read checks the rights and the
 * scaling, lets the device branch poll and decode, and scales the result. A write checks the value
 * flag, the rights and the scaling, unscales the value, sends it through WriteTagToDevice, and
 * always updates the cache.
 */
#include "mbus/nodes/MBusTagLeaf.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/MBusTagFlags.h"
#include "mbus/config/RowFields.h"
#include "mbus/channels/MBusChannel.h"
#include "mbus/decoding/MBusTagScaling.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/master/MBusWriteSequence.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TickClock.h"
#include "foundation/time/TimeSource.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/ComVariant.h"

#include <cmath>

namespace
{
namespace Column
{
// Column numbers of the [TAG] row that are read only here.
constexpr int RecordNumber = 19;
constexpr int Function = 20;
constexpr int CanonicalType = 21;
constexpr int AccessRights = 22;
constexpr int ByteOffset = 23;
constexpr int BitNumber = 24;
constexpr int Flags = 25;
constexpr int Offset = 26;
constexpr int Gain = 27;
constexpr int RawLow = 31;
constexpr int RawHigh = 32;
constexpr int EngineeringLow = 33;
constexpr int EngineeringHigh = 34;
constexpr int Decimals = 35;
constexpr int WriteMode = 36;
constexpr int WriteTemplate = 37;
} // namespace Column

// Write codes become HRESULTs above this base.
constexpr HRESULT WriteCodeBase = static_cast<HRESULT>(0xC0041000);
// Bits of the leaf's access rights.
constexpr DWORD ReadRight = 0x01;
constexpr DWORD WriteRight = 0x02;

FILETIME Now()
{
    return CTimeSource::GetInstance().ReadSystemTime();
}

// A failed write is stamped with the current time.
void MarkWriteFailed(CVTQ& vtq)
{
    vtq.QualityRef() = MBusQuality::WriteFailed;
    vtq.TimeStampRef() = Now();
}
} // namespace

CMBusTagLeaf::CMBusTagLeaf() : CQELLeaf(nullptr)
{
}

CMBusTagLeaf::~CMBusTagLeaf() = default;

bool CMBusTagLeaf::Parse(const CStringArray& row, const CString& channelKey)
{
    if (row.GetSize() < MinFields::Tag)
        return false;
    SetName(row[ConfigColumn::Tag]);
    text = row[ConfigColumn::Text];
    SetChannelName(channelKey);
    GetIntField(row, Column::RecordNumber, recordNumber, 0);
    GetIntField(row, Column::Function, function, 0);
    GetIntField(row, Column::CanonicalType, canonicalType, 0);

    int rights = 0;
    // Without an access-rights field, the tag is read-only.
    GetIntField(row, Column::AccessRights, rights, static_cast<int>(DefaultAccessRights));
    SetAccessRights(static_cast<DWORD>(rights));
    // Only the low 16 bits are a VARTYPE, so 0x10003 becomes 3.
    SetCanonicalDataType(static_cast<VARTYPE>(canonicalType & 0xFFFF));

    // These keep their member defaults when the column is empty.
    GetIntFieldIfSet(row, Column::ByteOffset, byteOffset);
    GetIntFieldIfSet(row, Column::BitNumber, bitNumber);
    GetIntFieldIfSet(row, Column::Flags, flags);
    ReadScaling(row);
    GetIntFieldIfSet(row, Column::Decimals, decimals);
    GetIntFieldIfSet(row, Column::WriteMode, writeMode);
    GetTextField(row, Column::WriteTemplate, writeTemplate, CString());
    return true;
}

void CMBusTagLeaf::ReadScaling(const CStringArray& row)
{
    // The four range columns take precedence over the Offset and Gain columns. For example, raw 4
    // to 20 and engineering 0 to 100 give a gain of 100/16 = 6.25 and an offset of 0 - 6.25 × 4 =
    // -25, so raw 20 reads 100.
    if (HasField(row, Column::RawLow) && HasField(row, Column::RawHigh) && HasField(row, Column::EngineeringLow) &&
        HasField(row, Column::EngineeringHigh))
    {
        const double rawLow = ParseDecimalFloat(row[Column::RawLow]);
        const double rawHigh = ParseDecimalFloat(row[Column::RawHigh]);
        const double engineeringLow = ParseDecimalFloat(row[Column::EngineeringLow]);
        const double engineeringHigh = ParseDecimalFloat(row[Column::EngineeringHigh]);
        // Also catches a span that is not a number.
        if (!(std::fabs(rawHigh - rawLow) >= MinRawSpan))
        {
            // Gain and offset become 0, and the flag makes reads and writes refuse the tag.
            offset = 0.0;
            gain = 0.0;
            m_scalingInvalid = true;
            return;
        }
        gain = (engineeringHigh - engineeringLow) / (rawHigh - rawLow);
        offset = engineeringLow - gain * rawLow;
        return;
    }
    // Without all four range columns, the plain Offset and Gain columns are used, with 0 and 1 as
    // defaults.
    GetFloatField(row, Column::Offset, offset, 0.0);
    GetFloatField(row, Column::Gain, gain, 1.0);
}

MBusDecodeSettings CMBusTagLeaf::GetDecodeSettings() const
{
    MBusDecodeSettings settings;
    settings.canonicalType = static_cast<VARTYPE>(canonicalType & 0xFFFF);
    settings.recordNumber = recordNumber;
    // The bit number also carries the date form for the decoders.
    settings.bitNumberOrDateForm = bitNumber;
    settings.flags = flags;
    settings.offset = offset;
    settings.gain = gain;
    settings.decimals = decimals;
    return settings;
}

double CMBusTagLeaf::Scale(double raw, bool round) const
{
    return MBusTagScaling(GetDecodeSettings()).Scale(raw, round);
}

double CMBusTagLeaf::Unscale(double value, bool round) const
{
    return MBusTagScaling(GetDecodeSettings()).Unscale(value, round);
}

bool CMBusTagLeaf::FindBranches(CMBusChannelBranch*& channel, CMBusDeviceBranch*& device)
{
    // The channel branch is found only when the leaf's channel is an M-Bus channel.
    auto* mbusChannel = dynamic_cast<CMBusChannel*>(GetChannel());
    channel = mbusChannel != nullptr ? mbusChannel->GetChannelBranch() : nullptr;
    device = dynamic_cast<CMBusDeviceBranch*>(GetParent());
    return channel != nullptr && device != nullptr;
}

void CMBusTagLeaf::ReadDevice(CVTQ& vtq, HRESULT& result)
{
    result = S_OK;
    CMBusChannelBranch* channel = nullptr;
    CMBusDeviceBranch* device = nullptr;
    // A read without branches is told only through the quality; result stays S_OK.
    if (!FindBranches(channel, device))
    {
        vtq.QualityRef() = MBusQuality::NoChannel;
        return;
    }
    ReadFrom(*channel, *device, vtq, result);
}

void CMBusTagLeaf::ReadFrom(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CVTQ& vtq, HRESULT& result)
{
    result = S_OK;
    // The lock covers the poll and the decode, since both work in the device's shared workCopy.
    CSynCriticalSectionLock lock(&channel.GetChannelLock());
    CComVariant value;
    WORD quality = MBusQuality::NoRequest;
    if ((GetAccessRights() & ReadRight) == 0)
    {
        vtq.QualityRef() = MBusQuality::NoReadRight;
        vtq.TimeStampRef() = Now();
        result = OPC_E_BADRIGHTS;
        return;
    }
    // Equal raw low and high: no value can be brought into engineering units.
    if (IsScalingInvalid())
    {
        vtq.QualityRef() = MBusQuality::ConfigurationMismatch;
        vtq.TimeStampRef() = Now();
        return;
    }
    FILETIME time{};
    // A failed read carries the quality ReadTag set and is stamped now, not with the read's time.
    if (!device.ReadTag(channel, *this, value, quality, time))
    {
        vtq.QualityRef() = quality;
        vtq.TimeStampRef() = Now();
        return;
    }
    MBusDecodeSettings settings = GetDecodeSettings();
    // With scaling active and no decimals set, decimals becomes 0 on the tag itself, so later
    // reads keep it.
    if (settings.ScalingActive() && decimals == DecimalsNotSet)
        decimals = settings.decimals = 0;
    MBusTagScaling(settings).ScaleReadValue(function, value, quality);
    vtq.Set(value, time, quality);
}

void CMBusTagLeaf::WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result)
{
    result = S_OK;
    CMBusChannelBranch* channel = nullptr;
    CMBusDeviceBranch* device = nullptr;
    if (!FindBranches(channel, device))
    {
        vtq.QualityRef() = MBusQuality::WriteFailed;
        result = E_FAIL;
        return;
    }
    WriteTo(*channel, *device, vtq, writeFlags, result);
}

void CMBusTagLeaf::WriteTo(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CVTQ& vtq, BYTE writeFlags,
                           HRESULT& result)
{
    result = S_OK;
    // Without a value, the write fails at once, with no lock and no traffic, but the cache is
    // still updated below.
    if ((writeFlags & WriteFlagValueGiven) == 0)
        MarkWriteFailed(vtq);
    else
    {
        CSynCriticalSectionLock lock(&channel.GetChannelLock());
        CComVariant value;
        vtq.CopyValueTo(&value);
        // The checks run in order, and the first failure decides the HRESULT.
        if ((GetAccessRights() & WriteRight) == 0)
            result = OPC_E_BADRIGHTS;
        else if (IsScalingInvalid())
            result = OPC_E_RANGE;
        else if (GetDecodeSettings().ScalingActive())
            result = MBusTagScaling(GetDecodeSettings()).UnscaleWrittenValue(value);
        if (SUCCEEDED(result))
        {
            WORD scratch = MBusQuality::Good;
            const bool forcesPoll = (flags & MBusTagFlag::WriteForcesPoll) != 0;
            const int code = WriteTagToDevice(channel, device, *this, forcesPoll, value, scratch);
            // A nonzero write code becomes an HRESULT above the base: code 3 gives 0xC0041003.
            if (code != MBusWriteCode::Success)
                result = WriteCodeBase + code;
        }
        if (SUCCEEDED(result))
        {
            vtq.QualityRef() = MBusQuality::Good;
            vtq.TimeStampRef() = Now();
        }
        else
            MarkWriteFailed(vtq);
    }
    // Runs on every path, so the cache holds the client's value with the write's outcome quality.
    UpdateCache(GetTickCount64Plus(), vtq, S_OK);
}

