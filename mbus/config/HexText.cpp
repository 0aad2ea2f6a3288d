/*
 * Tests and reads the configuration's hexadecimal texts. HexPairAt turns two digits into one byte
 * and expects them upper-cased, since NibbleOf maps only digits and 'A' to 'F'.
 */
#include "mbus/config/HexText.h"

#include "platform/InvalidArgException.h"

namespace
{
BYTE NibbleOf(char ch)
{
    // Digits are below "A"; letters count from "A" as 10.
    return static_cast<BYTE>(ch < 'A' ? ch - '0' : ch - 'A' + 10);
}
} // namespace

bool IsHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

bool IsHexText(const CString& text)
{
    for (int i = 0; i < text.GetLength(); ++i)
    {
        if (!IsHexDigit(text.GetString()[i]))
            return false;
    }
    return true;
}

BYTE HexPairAt(const CString& text, int position)
{
    // Both digits must lie inside the text. Example: "1F" at position 0 gives (1 << 4) | 15 = 31.
    EnsureArgument(position >= 0 && position + 1 < text.GetLength());
    const char* digits = text.GetString() + position;
    return static_cast<BYTE>((NibbleOf(digits[0]) << 4) | NibbleOf(digits[1]));
}
