// One of the six read-only statistics leaves under every device branch: whether the
// device answers, and five traffic counters. They keep the default channel name, so
// the component's own channel serves them.
#pragma once

#include "opcserver/runtime/QELLeaf.h"

namespace DeviceStatusLeafType
{
inline constexpr int OnLine = 1;
inline constexpr int Retries = 2;
inline constexpr int ReadRequests = 3;
inline constexpr int WriteRequests = 4;
inline constexpr int SentPackets = 5;
inline constexpr int ReceivedPackets = 6;
inline constexpr int First = OnLine;
inline constexpr int Last = ReceivedPackets;
} // namespace DeviceStatusLeafType

class CMBusDeviceStatusLeaf : public CQELLeaf
{
public:
    // Types 1 to 6 get their name and canonical type; every type is read-only.
    explicit CMBusDeviceStatusLeaf(int type);
    ~CMBusDeviceStatusLeaf() override;

    int GetLeafType() const { return m_type; }

    // The device's online state or one counter, with good quality. "Statistics_OnLine"
    // is stamped with the device's last good answer (0 before the first one), the
    // counters with the time now. Requires a device branch under a channel branch.
    void ReadDevice(CVTQ& vtq, HRESULT& result) override;

private:
    const int m_type;
};
