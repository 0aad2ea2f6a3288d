// The encoders of a written value for the data-field code of a write template's DIF:
// each appends its bytes, least significant byte first, and returns 0 or a negative
// code (nothing appended).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MBusEncodeResult
{
inline constexpr int Done = 0;
inline constexpr int TooManyBytes = -1;
inline constexpr int OutOfRange = -2; // or a BCD text of the wrong length
inline constexpr int NotADigit = -3;
} // namespace MBusEncodeResult

// The low byteCount bytes of value (at most 8); value must lie in the signed range of
// that many bytes (for 8 bytes -2^63 + 1 to 2^63 - 2).
int EncodeIntegerValue(std::int64_t value, int byteCount, std::vector<BYTE>& out);
// Exactly 2 x byteCount decimal digits, the last two into the first byte.
int EncodeBcdValue(const std::string& digits, int byteCount, std::vector<BYTE>& out);
// The IEEE 754 single-precision bits.
int EncodeReal32Value(float value, std::vector<BYTE>& out);
