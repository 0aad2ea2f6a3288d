/*
 * Unpacks a 16-bit manufacturer code into three letters of five bits each, taken from the top
 * down, with 1 mapping to 'A'.
 */
#include "mbus/decoding/ManufacturerLetters.h"

namespace
{
constexpr char ManufacturerLetterBase = 64;
} // namespace

std::string ManufacturerToLetters(WORD code)
{
    if (code == 0)
        return std::string();
    std::string letters;
    // For 1057 (1*1024 + 1*32 + 1) each group is 1, so each character is 65 and the result is
    // "AAA".
    letters += static_cast<char>(code / 1024 + ManufacturerLetterBase);
    letters += static_cast<char>(code % 1024 / 32 + ManufacturerLetterBase);
    letters += static_cast<char>(code % 32 + ManufacturerLetterBase);
    return letters;
}
