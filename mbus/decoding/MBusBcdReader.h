// The one reader of BCD numbers (EN 13757-3 types A): digits least significant byte
// first, two per byte. With a sign allowed, a top nibble 0xF is the minus sign; any
// other nibble above 9 makes the number invalid.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct MBusBcdNumber
{
    bool valid = false;
    bool negative = false;      // only for a non-zero magnitude
    std::uint64_t magnitude = 0;
    // Every digit, leading zeros included, no sign. A byte with a nibble above 9 (other
    // than the sign) stands as the single character "0", the number being invalid.
    std::string digits;

    // The number as text: "-" for a negative number, then the digits, leading zeros
    // removed (the last digit always stays) unless keepLeadingZeros.
    std::string Text(bool keepLeadingZeros) const;
    // The signed value; 12 digits always fit.
    std::int64_t Value() const noexcept;
};

class MBusBcdReader
{
public:
    // count bytes from bytes, least significant byte first (at most 8 bytes).
    static MBusBcdNumber ReadSigned(const BYTE* bytes, int count);
    // The same without a sign: every nibble above 9 is invalid (identification numbers,
    // raw fields).
    static MBusBcdNumber ReadUnsigned(const BYTE* bytes, int count);

private:
    static MBusBcdNumber Read(const BYTE* bytes, int count, bool signAllowed);
};

// Removes leading "0" characters, always keeping the last character.
std::string TrimLeadingZeros(const std::string& text);
