// A text blank-padded to a width, as the full-description line lays out its cells.
#pragma once

#include <string>

// Blanks up to width, at the end or in front; a longer text stays as it is.
std::string PadText(const std::string& text, size_t width, bool atEnd);
