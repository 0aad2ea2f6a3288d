/*
 * Reads BCD fields from the most significant byte down, building the digit text and the binary
 * magnitude in the same pass; MBusBcdNumber then renders these as text or as a signed value.
 */
#include "mbus/decoding/MBusBcdReader.h"

namespace {
constexpr BYTE SignNibble = 0xF;
constexpr int MaxBcdBytes = 8;
}

std::string TrimLeadingZeros(const std::string& text)
{
    std::string::size_type first = text.find_first_not_of('0');
    // A text of zeros only keeps one "0"; an empty text stays empty.
    if (first == std::string::npos)
        return text.empty() ? text : std::string(1, '0');
    return text.substr(first);
}

std::string MBusBcdNumber::Text(bool keepLeadingZeros) const
{
    std::string text = keepLeadingZeros ? digits : TrimLeadingZeros(digits);
    return negative ? "-" + text : text;
}

std::int64_t MBusBcdNumber::Value() const noexcept
{
    auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

MBusBcdNumber MBusBcdReader::ReadSigned(const BYTE* bytes, int count)
{
    return Read(bytes, count, true);
}

MBusBcdNumber MBusBcdReader::ReadUnsigned(const BYTE* bytes, int count)
{
    return Read(bytes, count, false);
}

MBusBcdNumber MBusBcdReader::Read(const BYTE* bytes, int count, bool signAllowed)
{
    MBusBcdNumber number;
    // A count outside 1..8 returns the default number: invalid, with no digits.
    if (count <= 0 || count > MaxBcdBytes)
        return number;
    bool valid = true;
    bool negative = false;
    // Walking from the last byte gives the digits most significant first, so magnitude = magnitude
    // * 100 + byte value; e.g. bytes 0x34 0x12 give "1234" and 1234.
    for (int i = count - 1; i >= 0; --i) {
        BYTE high = bytes[i] >> 4;
        BYTE low = bytes[i] & 0x0F;
        // Only the top byte's high nibble can be the sign, and only when its low nibble is a
        // digit; e.g. bytes 0x34 0xF5 give digits "0534" and the value -534.
        bool sign = signAllowed && i == count - 1 && high == SignNibble && low <= 9;
        if (sign) {
            negative = true;
            high = 0;
        } else if (high > 9 || low > 9) {
            // Shown as one "0" where the byte stood; the number itself is invalid.
            valid = false;
            number.digits += '0';
            continue;
        } else {
            number.digits += static_cast<char>('0' + high);
        }
        number.digits += static_cast<char>('0' + low);
        number.magnitude = number.magnitude * 100 + high * 10 + low;
    }
    number.valid = valid;
    // A zero magnitude or an invalid number is never negative, so "-0" cannot appear.
    number.negative = valid && negative && number.magnitude != 0;
    if (!valid)
        number.magnitude = 0;
    return number;
}
