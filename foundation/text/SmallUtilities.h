// Small helpers without a better home.
#pragma once

#include <windows.h>

// The position just behind the first character of text whose (first) byte is one of
// set's characters; NULL when none is or text is NULL. Multibyte-aware.
LPCSTR FindOneOf(LPCSTR text, LPCSTR set);

// Bit i of the result is bit 15 - i of value.
WORD ReverseBits16(WORD value);

// A named point in long loops where nothing needs to happen (yet).
void EmptyCheckpoint();
