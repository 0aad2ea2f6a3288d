// Where the fields of an answer lie: the data header of the variable structure (CI 0x72),
// the 12 bytes after the CI byte, and the fixed-structure frame (CI 0x73), counted from
// the frame's first byte.
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

// The identification number: 4 BCD bytes, LSB first, in both structures.
inline constexpr int IdentSize = 4;

namespace MBusVariableHeader
{
inline constexpr int Ident = 0;
inline constexpr int Manufacturer = 4; // 16 bits, LSB first
inline constexpr int Version = 6;
inline constexpr int Medium = 7;
inline constexpr int AccessNumber = 8;
inline constexpr int Status = 9;
inline constexpr int Signature = 10; // 16 bits, LSB first
inline constexpr int Size = 12;
} // namespace MBusVariableHeader

namespace MBusFixedFrame
{
inline constexpr int LengthField = 1;
inline constexpr BYTE MinLengthField = 0x13;
inline constexpr int Ident = 7;
inline constexpr int AccessNumber = 11;
inline constexpr int Status = 12;
// Bits 0-5 the unit of counter 1 (2), bits 6-7 the medium's low (high) two bits.
inline constexpr int MediumUnit1 = 13;
inline constexpr int MediumUnit2 = 14;
inline constexpr BYTE UnitMask = 0x3F;
inline constexpr int MediumShift = 6;
inline constexpr int Counter1 = 15;
inline constexpr int Counter2 = 19;
inline constexpr int CounterSize = 4;
inline constexpr int MinLength = Counter2 + CounterSize;
inline constexpr BYTE StatusBinaryCounters = 0x01;
// The record numbers that select counter 1 and counter 2 and their units.
inline constexpr int Counter1Record = 1;
inline constexpr int Counter2Record = 2;
} // namespace MBusFixedFrame

// The frame holds both counters: enough bytes and an L field that says so.
bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept;
// Position of the tag's counter: record number 2 the second, any other the first.
int FixedCounterOffset(int recordNumber) noexcept;
// Where the frame's user data end, before the checksum: C, A, CI and the data are the L
// bytes from the C field on.
int FixedFrameUserDataEnd(const BYTE* frame) noexcept;
