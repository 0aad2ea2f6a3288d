// The OPC channel of one configured M-Bus channel: a scanning device channel whose
// threads carry the reads and writes of the channel's tags, and which lets a tag find
// its channel branch. The component creates one per channel branch, named like it.
#pragma once

#include "opcserver/channels/QELScanningDeviceChannel.h"

class CMBusChannelBranch;

class CMBusChannel : public CQELScanningDeviceChannel
{
public:
    CMBusChannel();
    ~CMBusChannel() override;

    // The branch keeps no link back; a tag finds its channel by name.
    CMBusChannelBranch* GetChannelBranch() const { return m_channelBranch; }
    void SetChannelBranch(CMBusChannelBranch* branch) { m_channelBranch = branch; }

    void StartScanThreads() override;
    void StopScanThreads() override;

private:
    CMBusChannelBranch* m_channelBranch = nullptr;
};
