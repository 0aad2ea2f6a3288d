// The leaf of one configured meter value: which record of its device it reads, what
// it delivers (Function), its type and rights, scaling, and how it is written. The
// channel name is the channel key, so the leaf is read through its M-Bus channel.
#pragma once

#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/master/MBusTagWrite.h"
#include "opcserver/runtime/QELLeaf.h"
#include "platform/StringArray.h"

#include <vector>

class CMBusChannelBranch;
class CMBusDeviceBranch;

class CMBusTagLeaf : public CQELLeaf, public CMBusTagWrite
{
public:
    static constexpr DWORD DefaultAccessRights = 1; // read
    // Raw low and high closer than this give no scaling.
    static constexpr double MinRawSpan = 0.0001;

    CMBusTagLeaf();
    ~CMBusTagLeaf() override;

    // The [TAG] row; channelKey becomes the leaf's channel name. false when the row has
    // fewer than 22 fields.
    bool Parse(const CStringArray& row, const CString& channelKey);

    // Raw low and high of the range columns lie closer than MinRawSpan: the tag cannot
    // be scaled, so reads give quality 0x04 and writes are refused without traffic.
    bool IsScalingInvalid() const { return m_scalingInvalid; }

    // What the decoders, value texts and scaling need of the tag.
    MBusDecodeSettings GetDecodeSettings() const;
    // raw x gain + offset and (value - offset) / gain (0 for a gain of 0); with round,
    // half away from zero before the caller truncates.
    double Scale(double raw, bool round) const;
    double Unscale(double value, bool round) const;

    // The device read and write through the leaf's M-Bus channel and its device branch
    // (the parent); a leaf without a channel reads and writes quality 0x40.
    void ReadDevice(CVTQ& vtq, HRESULT& result) override;
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override;
    // The same on given branches: under the channel lock, the master polls or writes
    // the device. Every device or data problem of a read is told by the quality; the
    // HRESULT only says OPC_E_BADRIGHTS. A write stores the client's value in the cache
    // with 0xC0, or 0x40 and a failure HRESULT (OPC_E_BADRIGHTS, OPC_E_RANGE or
    // OPC_E_BADTYPE for a refused value, 0xC0041000 + the write code).
    void ReadFrom(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CVTQ& vtq, HRESULT& result);
    void WriteTo(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CVTQ& vtq, BYTE writeFlags,
                 HRESULT& result);

    // Configured fields.
    CString text;
    int recordNumber = 0;
    int function = 0;
    int canonicalType = 0; // a VARTYPE number
    int byteOffset = 0;
    int bitNumber = 0; // or byte count
    int flags = 0; // MBusTagFlag bits
    double offset = 0.0;
    double gain = 1.0;
    int decimals = DecimalsNotSet;

private:
    // The channel branch and device branch of a leaf with a channel; false without.
    bool FindBranches(CMBusChannelBranch*& channel, CMBusDeviceBranch*& device);
    void ReadScaling(const CStringArray& row);

    bool m_scalingInvalid = false;
};
