/*
 * Converts leading decimal text into 32-bit, 64-bit and double values without throwing. Integers
 * clamp to the type's range, a text with no number gives 0, and ReadWholeNumber also requires that
 * only blanks follow the number.
 */
#include "mbus/decoding/DecimalTextNumbers.h"

#include <charconv>
#include <limits>

namespace {

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Sign and magnitude of the leading integer, the magnitude capped just past limit.
std::int64_t LeadingInteger(const std::string& text, std::int64_t low, std::int64_t high) noexcept
{
    std::string::size_type i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated towards the sign's limit so the extreme value itself never overflows.
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (negative) {
            // For 32 bits and "-2147483648": before the last digit the value is -214748364 and
            // (low + 8) / 10 is -214748364, so the 8 is taken; a 9 would give -214748363 and
            // return low.
            if (value < (low + digit) / 10)
                return low;
            value = value * 10 - digit;
        } else {
            if (value > (high - digit) / 10)
                return high;
            value = value * 10 + digit;
        }
    }
    return value;
}

}

std::int32_t TextToInt32(const std::string& text) noexcept
{
    return static_cast<std::int32_t>(LeadingInteger(text, std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

std::int64_t TextToInt64(const std::string& text) noexcept
{
    return LeadingInteger(text, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
}

namespace {

// The number the text begins with (after blanks and one sign); returns where it ends, or
// nullptr when there is none.
const char* ReadLeadingNumber(const std::string& text, double& number) noexcept
{
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && IsBlank(*first))
        ++first;
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    // A second sign is refused; std::from_chars would otherwise accept a '-' here and the result
    // would flip.
    if (first < last && (*first == '+' || *first == '-'))
        return nullptr;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
    // Out-of-range values also end here, so TextToDouble gives 0 for them, as it does for text
    // with no number.
    if (result.ec != std::errc())
        return nullptr;
    number = negative ? -value : value;
    return result.ptr;
}

}

double TextToDouble(const std::string& text) noexcept
{
    double number = 0.0;
    return ReadLeadingNumber(text, number) != nullptr ? number : 0.0;
}

bool ReadWholeNumber(const std::string& text, double& number) noexcept
{
    // With trailing text the number is still written: "12x" leaves 12 and returns false.
    const char* end = ReadLeadingNumber(text, number);
    if (end == nullptr)
        return false;
    const char* last = text.data() + text.size();
    while (end < last && IsBlank(*end))
        ++end;
    return end == last;
}
