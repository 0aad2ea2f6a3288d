// Where the decoders find the counters of a fixed-structure answer (CI 0x73).
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

namespace MBusFixedFrame
{
inline constexpr int LengthField = 1;
inline constexpr BYTE MinLengthField = 0x13;
inline constexpr int Status = 12;
inline constexpr int Counter1 = 15;
inline constexpr int Counter2 = 19;
inline constexpr int CounterSize = 4;
inline constexpr int MinLength = Counter2 + CounterSize;
inline constexpr BYTE StatusBinaryCounters = 0x01;
inline constexpr int Counter2Record = 2;
} // namespace MBusFixedFrame

// The frame holds both counters: enough bytes and an L field that says so.
bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept;
// Position of the tag's counter: record number 2 the second, any other the first.
int FixedCounterOffset(int recordNumber) noexcept;
