// EN 13757-2 frame bytes and the frame checksum.
#pragma once

#include <windows.h>

namespace MBusFrame
{
inline constexpr BYTE Acknowledge = 0xE5;
inline constexpr BYTE ShortStart = 0x10;
inline constexpr BYTE LongStart = 0x68;
inline constexpr BYTE Stop = 0x16;
// Bytes of a long frame around its L data-link bytes (start, L, L, start ... checksum, stop).
inline constexpr int LongOverhead = 6;
// A long frame carries at least C, A and CI.
inline constexpr int MinLongLength = 3;
// C, A, CI and the 8 identification bytes of a variable data structure header.
inline constexpr int MinSecondaryLength = 11;
inline constexpr int CField = 4;
inline constexpr int AField = 5;
inline constexpr int CiField = 6;
inline constexpr int FirstDataByte = 7;
inline constexpr BYTE Wildcard = 0xF;
} // namespace MBusFrame

// The sum modulo 256 of count bytes.
inline BYTE FrameChecksum(const BYTE* bytes, int count)
{
    BYTE sum = 0;
    for (int i = 0; i < count; ++i)
        sum = static_cast<BYTE>(sum + bytes[i]);
    return sum;
}
