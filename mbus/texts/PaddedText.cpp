/*
 * Pads a text with blanks to a width, in front or behind; a longer text comes back unchanged.
 */
#include "mbus/texts/PaddedText.h"

std::string PadText(const std::string& text, size_t width, bool atEnd)
{
    if (text.size() >= width)
        return text;
    const std::string blanks(width - text.size(), ' ');
    return atEnd ? text + blanks : blanks + text;
}
