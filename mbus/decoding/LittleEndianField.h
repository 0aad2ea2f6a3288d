// Multi-byte M-Bus data fields: least significant byte first.
#pragma once

#include <windows.h>

#include <cstdint>

// The size bytes (at most 8) as an unsigned number.
inline std::uint64_t ReadLittleEndian(const BYTE* field, int size) noexcept
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | field[i];
    return value;
}

// An unsigned number of size bytes sign-extended from its top bit.
inline std::int64_t SignExtend(std::uint64_t value, int size) noexcept
{
    if (size >= 8)
        return static_cast<std::int64_t>(value);
    std::uint64_t signBit = std::uint64_t{1} << (8 * size - 1);
    return static_cast<std::int64_t>((value ^ signBit) - signBit);
}
