/*
 * Turns a written value into the little-endian bytes of an M-Bus data field. Integers are
 * range-checked and written in two's complement, BCD text is written as digit pairs in reverse
 * order, and floats are written as their raw single-precision bits. Every encoder appends to the
 * caller's vector.
 */
#include "mbus/master/MBusWriteEncoders.h"

#include <cstring>
#include <limits>

namespace
{
constexpr int MaxIntegerBytes = 8;
constexpr int BitsPerByte = 8;
constexpr int Real32Bytes = 4;

// Byte i is the value shifted right by 8·i, so 0x1234 with two bytes appends 0x34, then 0x12.
void AppendLittleEndian(std::uint64_t bits, int byteCount, std::vector<BYTE>& out)
{
    for (int i = 0; i < byteCount; ++i)
        out.push_back(static_cast<BYTE>(bits >> (BitsPerByte * i)));
}
} // namespace

int EncodeIntegerValue(std::int64_t value, int byteCount, std::vector<BYTE>& out)
{
    if (byteCount > MaxIntegerBytes || byteCount < 1)
        return MBusEncodeResult::TooManyBytes;
    // For 8 bytes the range stops one short of both 64-bit limits.
    std::int64_t low = std::numeric_limits<std::int64_t>::min() + 1;
    std::int64_t high = std::numeric_limits<std::int64_t>::max() - 1;
    if (byteCount < MaxIntegerBytes)
    {
        // For byteCount 2, high is 2^15 − 1 = 32767 and low is −32768.
        high = (std::int64_t{1} << (BitsPerByte * byteCount - 1)) - 1;
        low = -high - 1;
    }
    if (value < low || value > high)
        return MBusEncodeResult::OutOfRange;
    // The cast keeps the two's-complement bits, so −1 in two bytes appends 0xFF 0xFF.
    AppendLittleEndian(static_cast<std::uint64_t>(value), byteCount, out);
    return MBusEncodeResult::Done;
}

int EncodeBcdValue(const std::string& digits, int byteCount, std::vector<BYTE>& out)
{
    // Both checks come before any push, so a refusal leaves out unchanged.
    if (static_cast<int>(digits.size()) != 2 * byteCount)
        return MBusEncodeResult::OutOfRange;
    for (char digit : digits)
        if (digit < '0' || digit > '9')
            return MBusEncodeResult::NotADigit;
    // For "1234" in 2 bytes, i = 1 appends 0x34 first, then i = 0 appends 0x12.
    for (int i = byteCount - 1; i >= 0; --i)
        out.push_back(static_cast<BYTE>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0')));
    return MBusEncodeResult::Done;
}

int EncodeReal32Value(float value, std::vector<BYTE>& out)
{
    std::uint32_t bits = 0;
    // memcpy reads the float's bit pattern as it is, with no numeric conversion.
    std::memcpy(&bits, &value, sizeof bits);
    AppendLittleEndian(bits, Real32Bytes, out);
    return MBusEncodeResult::Done;
}
