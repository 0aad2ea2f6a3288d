// One frame of a tag write into the channel's send buffer: the selection of a
// secondary-addressed device, or an SND_UD (CI 0x51) with the next piece of the tag's
// write template and, in write mode 0, the written text encoded by the template's DIF.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CMBusChannelExchange;
class CMBusDeviceExchange;
class CMBusTagWrite;

// Write modes (configuration column 36).
namespace MBusWriteMode
{
inline constexpr int EncodeValue = 0; // template piece, then the value by its DIF
inline constexpr int FixedFirst = 1;  // 1-3: the template alone
inline constexpr int FixedLast = 3;
inline constexpr int ClientText = 4;  // the written text is the template
} // namespace MBusWriteMode

// Returns the write code: 0 with a frame in the send buffer, else nothing is sent, the
// continue flag is cleared and the SND_UD FCB stays. The quality is scratch.
int BuildWriteRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                      const VARIANT& value, WORD& quality);
