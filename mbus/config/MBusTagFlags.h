// The bits of a [TAG] row's flags column (25).
#pragma once

namespace MBusTagFlag
{
inline constexpr int UnsignedIntegers = 0x01; // binary integers read unsigned (texts, fixed counters)
inline constexpr int KeepBcdZeros = 0x02;     // BCD texts keep their leading zeros
inline constexpr int UnitCodes = 0x04;        // unit and VIF texts show the codes, not the device texts
inline constexpr int RecordBytesBcd = 0x08;   // Function 9 reads BCD
inline constexpr int InvertBool = 0x10;       // an 8-bit VT_BOOL is inverted
inline constexpr int WriteForcesPoll = 0x20;  // a write makes the next read poll the device
} // namespace MBusTagFlag
