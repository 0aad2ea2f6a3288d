// Hexadecimal byte texts of the configuration (addresses, data-send bytes, write
// templates), upper-cased before they are read.
#pragma once

#include "platform/String.h"

#include <windows.h>

bool IsHexDigit(char ch);
// Every character a hexadecimal digit (upper or lower case); true for the empty text.
bool IsHexText(const CString& text);
// The byte of the two upper-case digits at position (first digit the upper nibble).
BYTE HexPairAt(const CString& text, int position);
