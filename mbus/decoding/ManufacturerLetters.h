// The three letters of a data header's manufacturer code.
#pragma once

#include <windows.h>

#include <string>

// Three characters, each a 5-bit group plus 64, nothing masked (bit 15 gives a first
// character beyond "Z"); 0 gives the empty text.
std::string ManufacturerToLetters(WORD code);
