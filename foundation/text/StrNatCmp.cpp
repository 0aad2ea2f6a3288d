#include "foundation/text/StrNatCmp.h"

#include "platform/InvalidArgException.h"

#include <cctype>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Digit runs with a leading zero compare as fractions: digit by digit, the shorter
// run first when one is a prefix of the other.
int CompareFractions(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const bool moreA = IsDigit(*a);
        const bool moreB = IsDigit(*b);
        if (!moreA && !moreB)
            return 0;
        if (!moreA)
            return -1;
        if (!moreB)
            return +1;
        if (*a != *b)
            return *a < *b ? -1 : +1;
    }
}

// Other digit runs compare as integers: the longer run is the larger; runs of equal
// length are ordered by their first differing digit.
int CompareIntegers(const char* a, const char* b)
{
    int bias = 0;
    for (;; ++a, ++b)
    {
        const bool moreA = IsDigit(*a);
        const bool moreB = IsDigit(*b);
        if (!moreA && !moreB)
            return bias;
        if (!moreA)
            return -1;
        if (!moreB)
            return +1;
        if (bias == 0 && *a != *b)
            bias = *a < *b ? -1 : +1;
    }
}

int Compare(const char* a, const char* b, bool foldCase)
{
    EnsureArgument(a != nullptr && b != nullptr);
    for (;; ++a, ++b)
    {
        while (IsSpace(*a))
            ++a;
        while (IsSpace(*b))
            ++b;
        signed char ca = static_cast<signed char>(*a);
        signed char cb = static_cast<signed char>(*b);

        if (IsDigit(ca) && IsDigit(cb))
        {
            const int result = (ca == '0' || cb == '0') ? CompareFractions(a, b) : CompareIntegers(a, b);
            if (result != 0)
                return result;
        }
        if (ca == '\0' && cb == '\0')
            return 0;
        if (foldCase)
        {
            ca = static_cast<signed char>(std::toupper(static_cast<unsigned char>(ca)));
            cb = static_cast<signed char>(std::toupper(static_cast<unsigned char>(cb)));
        }
        if (ca != cb)
            return ca < cb ? -1 : +1;
    }
}
} // namespace

int StrNatCmp(const char* a, const char* b)
{
    return Compare(a, b, false);
}

int StrNatCaseCmp(const char* a, const char* b)
{
    return Compare(a, b, true);
}
