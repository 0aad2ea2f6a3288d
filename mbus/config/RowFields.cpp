/*
 * Parses configuration columns with its own scanners, so results do not depend on the locale. The
 * Get functions share GetParsedField, which treats a missing and an empty column alike and tells
 * them from a given column through its return value.
 */
#include "mbus/config/RowFields.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace
{
bool IsWhiteSpace(char ch)
{
    // Tab, line feed, vertical tab, form feed and carriage return lie in the range '\t' to '\r'.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

template <class Value>
bool GetParsedField(const CStringArray& row, int index, Value& out, Value fallback, Value (*parse)(const CString&))
{
    if (!HasField(row, index))
    {
        out = fallback;
        return false;
    }
    out = parse(row[index]);
    return true;
}
} // namespace

int ParseDecimalInt(const CString& text)
{
    const char* p = text.GetString();
    while (IsWhiteSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    constexpr long long Limit = static_cast<long long>(INT_MAX) + 1;
    for (; IsDigit(*p); ++p)
    {
        // Accumulation stops once the value reaches 2^31, which keeps the long long from
        // overflowing on long digit runs; "-2147483648" reaches the limit and gives INT_MIN, while
        // "99999999999" gives INT_MAX.
        if (value < Limit)
            value = value * 10 + (*p - '0');
    }
    if (negative)
        return value >= Limit ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

double ParseDecimalFloat(const CString& text)
{
    CString source(text);
    // A comma becomes the decimal point, so "1,5" reads as 1.5.
    source.Replace(',', '.');
    const char* p = source.GetString();
    while (IsWhiteSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // The longest prefix of the form digits [. digits] [e [sign] digits].
    std::string number;
    for (; IsDigit(*p); ++p)
        number += *p;
    if (*p == '.')
    {
        number += *p++;
        for (; IsDigit(*p); ++p)
            number += *p;
    }
    // A sign or point without digits, or no digits at all, reads as 0.
    if (number.empty() || number == ".")
        return 0.0;
    if (*p == 'e' || *p == 'E')
    {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        // An exponent is taken only when a digit follows it, so "2e" and "2e+" both read as 2.
        if (IsDigit(*exponent))
        {
            for (; p != exponent; ++p)
                number += *p;
            for (; IsDigit(*p); ++p)
                number += *p;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large gives infinity, too small zero.
        const bool tiny = number.find_first_of("123456789") == std::string::npos ||
                          number.find("e-") != std::string::npos || number.find("E-") != std::string::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

bool HasField(const CStringArray& row, int index)
{
    return index >= 0 && index < row.GetSize() && !row[index].IsEmpty();
}

CString FieldText(const CStringArray& row, int index)
{
    return index >= 0 && index < row.GetSize() ? row[index] : CString();
}

bool GetIntField(const CStringArray& row, int index, int& out, int fallback)
{
    return GetParsedField(row, index, out, fallback, ParseDecimalInt);
}

bool GetIntFieldIfSet(const CStringArray& row, int index, int& out)
{
    if (!HasField(row, index))
        return false;
    out = ParseDecimalInt(row[index]);
    return true;
}

bool GetFloatField(const CStringArray& row, int index, double& out, double fallback)
{
    return GetParsedField(row, index, out, fallback, ParseDecimalFloat);
}

bool GetTextField(const CStringArray& row, int index, CString& out, const CString& fallback)
{
    // Only a missing column takes fallback; an empty one is returned as the empty text.
    if (index < 0 || index >= row.GetSize())
    {
        out = fallback;
        return false;
    }
    out = row[index];
    return true;
}

int IntOrDefault(const CString& text, int fallback)
{
    return text.IsEmpty() ? fallback : ParseDecimalInt(text);
}

CString TextOrDefault(const CString& text, const CString& fallback)
{
    return text.IsEmpty() ? fallback : text;
}
