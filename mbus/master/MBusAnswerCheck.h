// The link-layer check of an answer as it arrives in the channel's receive buffer: the
// single character 0xE5, or a long frame of the expected device with a good checksum.
#pragma once

class CMBusChannelExchange;
class CMBusDeviceExchange;

namespace MBusAnswer
{
inline constexpr int Incomplete = 0; // keep waiting
inline constexpr int Good = 1;       // complete and good
inline constexpr int Rejected = 2;   // stop waiting
} // namespace MBusAnswer

// The trace line of an answer longer than its frame.
inline constexpr char FrameTooLongText[] = "Response Bad length (frame too long)";

// One of MBusAnswer; a good long frame leaves its checksum in the channel's answer
// checksum.
int CheckAnswer(CMBusChannelExchange& channel, const CMBusDeviceExchange& device);
// The complete long frame in the receive buffer comes from the device: its A field
// (primary addressing, 0xFE accepts any) or the 8 identification bytes after its CI
// field (secondary addressing, 0xF nibbles of the address match any nibble).
bool CheckAnswerAddress(const CMBusChannelExchange& channel, const CMBusDeviceExchange& device);
