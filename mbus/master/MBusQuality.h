// The qualities of M-Bus tag reads and writes: OPC qualities, named for what they tell
// where the master and the tag leaf set them.
#pragma once

#include "idl/OpcDa.h"

#include <windows.h>

namespace MBusQuality
{
inline constexpr WORD Good = OPC_QUALITY_GOOD;
inline constexpr WORD WriteFailed = OPC_QUALITY_UNCERTAIN;
// A read of a leaf that has no M-Bus channel or device branch.
inline constexpr WORD NoChannel = OPC_QUALITY_UNCERTAIN;
inline constexpr WORD CommunicationFailure = OPC_QUALITY_COMM_FAILURE;
inline constexpr WORD ReadError = OPC_QUALITY_NOT_CONNECTED;
inline constexpr WORD ConfigurationMismatch = OPC_QUALITY_CONFIG_ERROR;
// The poll sent no request (none built, or the data-send bytes are invalid).
inline constexpr WORD NoRequest = OPC_QUALITY_BAD;
// A read of a tag without the read right.
inline constexpr WORD NoReadRight = OPC_QUALITY_BAD;
} // namespace MBusQuality
