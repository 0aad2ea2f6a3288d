/*
 * Holds small standalone helpers: a multibyte-aware search for any character from a set, a 16-bit
 * bit reversal and an empty hook.
 */
#include "foundation/text/SmallUtilities.h"

#include "platform/InvalidArgException.h"

#include <cstring>

LPCSTR FindOneOf(LPCSTR text, LPCSTR set)
{
    EnsureArgument(set != nullptr);
    if (text == nullptr)
        return nullptr;
    for (LPCSTR p = text; *p != '\0'; p = CharNextA(p))
    {
        if (std::strchr(set, *p) != nullptr)
            return CharNextA(p);
    }
    return nullptr;
}

WORD ReverseBits16(WORD value)
{
    WORD result = 0;
    for (int bit = 0; bit < 16; ++bit)
    {
        // Each step shifts the result left and feeds in the lowest bit of value, so bit 0 ends at
        // bit 15: 0x0001 gives 0x8000.
        result = static_cast<WORD>((result << 1) | (value & 1));
        value = static_cast<WORD>(value >> 1);
    }
    return result;
}

void EmptyCheckpoint()
{
}
