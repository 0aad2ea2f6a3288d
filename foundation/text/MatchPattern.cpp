#include "foundation/text/MatchPattern.h"

#include "platform/InvalidArgException.h"

namespace
{
// Only ASCII letters are folded; bytes 0x80-0xFF stay as they are.
char Fold(char c, bool caseSensitive)
{
    return (!caseSensitive && c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Ranges compare bytes as signed 8-bit values, so 0x80-0xFF order below 0x00-0x7F.
bool InRange(signed char low, signed char value, signed char high)
{
    return low <= value && value <= high;
}

// Leaves p behind the "]" that closes the list, or on the pattern's NUL.
void SkipRestOfList(const char*& p)
{
    while (*p != '\0' && *p++ != ']')
    {
    }
}

// Matches the byte t against the list that starts at p (just behind the "["). On a
// match p is left behind the list (or on the NUL of an unclosed list).
bool MatchList(const char*& p, char t, bool caseSensitive)
{
    char prev = '\0';
    if (*p == '!')
    {
        ++p;
        for (;;)
        {
            const char c = Fold(*p, caseSensitive);
            if (c == '\0')
                return true; // unclosed list: the item matches, p stays on the NUL
            if (c == ']')
            {
                ++p;
                return true;
            }
            if (c == '-')
            {
                // The upper bound stays in place and is read again as the next item.
                const char high = Fold(*++p, caseSensitive);
                if (high == '\0' || high == ']' || InRange(prev, t, high))
                    return false;
                prev = high;
                if (t == high)
                    return false;
                continue;
            }
            prev = c;
            if (t == c)
                return false;
            ++p;
        }
    }
    for (;;)
    {
        const char c = Fold(*p, caseSensitive);
        if (c == '\0')
            return true; // unclosed list: the item matches, p stays on the NUL
        if (c == ']')
            return false;
        if (c == '-')
        {
            const char high = Fold(*++p, caseSensitive);
            if (high == '\0' || high == ']')
                return false;
            if (InRange(prev, t, high))
            {
                SkipRestOfList(p);
                return true;
            }
            prev = high;
            continue;
        }
        prev = c;
        ++p;
        if (t == c)
        {
            SkipRestOfList(p);
            return true;
        }
    }
}

// Matches exactly one text byte against the pattern item at p (not "*", not the end).
// On success p is left behind the item.
bool MatchOne(const char*& p, char t, bool caseSensitive)
{
    const char item = Fold(*p++, caseSensitive);
    switch (item)
    {
    case '#':
        return t >= '0' && t <= '9';
    case '?':
        return t != '\0';
    case '[':
        t = Fold(t, caseSensitive);
        return t != '\0' && MatchList(p, t, caseSensitive);
    default:
        return Fold(t, caseSensitive) == item;
    }
}
} // namespace

// Filters come unchanged from OPC clients, so the match must not recurse per "*": every
// item other than "*" takes exactly one byte, which makes one backtrack point (behind the
// last "*" seen) enough for the same answers as a full search, in O(text x pattern).
BOOL MatchPattern(const char* text, const char* pattern, int caseSensitive)
{
    EnsureArgument(text != nullptr && pattern != nullptr);
    const bool cs = caseSensitive != 0;
    const char* t = text;
    const char* p = pattern;
    const char* starPattern = nullptr; // pattern behind the last "*"
    const char* starText = nullptr;    // where that star's run currently ends

    for (;;)
    {
        if (*p == '*')
        {
            while (*p == '*')
                ++p; // a run of stars matches what one star matches
            starPattern = p;
            starText = t;
            continue;
        }
        if (*p == '\0')
        {
            if (*t == '\0')
                return TRUE;
        }
        else
        {
            const char* next = p;
            if (*t != '\0' && MatchOne(next, *t, cs))
            {
                p = next;
                ++t;
                continue;
            }
        }
        // Mismatch: let the last star take one byte more, if the text has one left.
        if (starPattern == nullptr || *starText == '\0')
            return FALSE;
        ++starText;
        t = starText;
        p = starPattern;
    }
}
