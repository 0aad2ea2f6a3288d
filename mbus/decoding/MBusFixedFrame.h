// Where the decoders find the counters of a fixed-structure answer (CI 0x73).
#pragma once

#include "mbus/decoding/MBusRecordLayout.h"

inline constexpr int FixedFrameLengthField = 1;
inline constexpr BYTE FixedFrameMinLengthField = 0x13;
inline constexpr int FixedFrameStatus = 12;
inline constexpr int FixedFrameCounter1 = 15;
inline constexpr int FixedFrameCounter2 = 19;
inline constexpr int FixedFrameCounterSize = 4;
inline constexpr int FixedFrameMinLength = FixedFrameCounter2 + FixedFrameCounterSize;
inline constexpr BYTE FixedStatusBinaryCounters = 0x01;
inline constexpr int FixedCounter2Record = 2;

// The frame holds both counters: enough bytes and an L field that says so.
bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept;
// Position of the tag's counter: record number 2 the second, any other the first.
int FixedCounterOffset(int recordNumber) noexcept;
