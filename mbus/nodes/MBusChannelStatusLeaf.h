// One of the three status leaves under every channel branch: whether the link is up,
// the link state, and the channel's enabled switch (the one writable leaf). They keep
// the default channel name, so the component's own channel serves them and never waits
// for the lock of the link they describe.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

class CMBusChannelBranch;

namespace ChannelStatusLeafType
{
inline constexpr int OnLine = 1;
inline constexpr int Status = 2;
inline constexpr int Enabled = 3;
inline constexpr int First = OnLine;
inline constexpr int Last = Enabled;
} // namespace ChannelStatusLeafType

// The OPC form of a status flag: VT_I2 -1 or 0.
inline constexpr SHORT StatusFlagTrue = -1;
inline constexpr SHORT StatusFlagFalse = 0;

class CMBusChannelStatusLeaf : public CQELLeaf
{
public:
    // Types 1 to 3 get their name, canonical type and rights; others keep the leaf's
    // defaults and no name.
    explicit CMBusChannelStatusLeaf(int type);
    ~CMBusChannelStatusLeaf() override;

    int GetLeafType() const { return m_type; }

    // The link state or the enabled flag as they are, with good quality and the time now.
    void ReadDevice(CVTQ& vtq, HRESULT& result) override;
    // A VT_BOOL written to "Channel_Enabled" switches the channel and is remembered in
    // the channel-control file; any other write is stored with quality 0x40.
    void WriteDevice(CVTQ& vtq, BYTE writeFlags, HRESULT& result) override;

private:
    CMBusChannelBranch& Channel() const;
    // Stores the flag, then the file; the file's failure as an HRESULT.
    HRESULT SwitchChannel(bool enable);

    const int m_type;
};
