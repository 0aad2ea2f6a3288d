// The request frames of a poll (SND_NKE, application reset, data send, secondary
// selection, REQ_UD2) and the init-mode sequence that picks the next one.
#pragma once

#include <windows.h>

class CMBusChannelExchange;
class CMBusDeviceExchange;

namespace MBusControl
{
inline constexpr BYTE SndNke = 0x40;
inline constexpr BYTE SndUdFixed = 0x53; // application reset and selection
inline constexpr BYTE DataSend = 0x73;
inline constexpr BYTE ReqUd2Fcb0 = 0x5B;
inline constexpr BYTE ReqUd2Fcb1 = 0x7B;
inline constexpr BYTE SndUdFcb0 = 0x53;
} // namespace MBusControl

namespace MBusCi
{
inline constexpr BYTE ApplicationReset = 0x50;
inline constexpr BYTE DataSend = 0x51;
inline constexpr BYTE Selection = 0x52;
inline constexpr BYTE VariableStructure = 0x72;
inline constexpr BYTE FixedStructure = 0x73;
} // namespace MBusCi

// Puts the next request of a poll into the send buffer and sets the request kind.
// false when the init mode names no request (the send length stays 0).
bool BuildRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device);

// Single frames into the send buffer.
void PutShortFrame(CMBusChannelExchange& channel, BYTE control, BYTE address);
void PutLongFrame(CMBusChannelExchange& channel, BYTE control, BYTE address, BYTE ci, const BYTE* data, int count);
void PutSelection(CMBusChannelExchange& channel, const CMBusDeviceExchange& device, bool extended);
