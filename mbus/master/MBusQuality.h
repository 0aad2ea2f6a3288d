// The qualities of M-Bus tag reads and writes.
#pragma once

#include <windows.h>

namespace MBusQuality
{
inline constexpr WORD Good = 0xC0;
inline constexpr WORD WriteFailed = 0x40;
inline constexpr WORD CommunicationFailure = 0x18;
inline constexpr WORD ReadError = 0x08;
inline constexpr WORD ConfigurationMismatch = 0x04;
inline constexpr WORD NoRequest = 0x00;
} // namespace MBusQuality
