// Wildcard match of OPC browse filters: "*", "?", "#", "[list]" with ranges and "!".
#pragma once

#include <windows.h>

// TRUE when the whole text matches the whole pattern. caseSensitive == 0 folds ASCII
// letters to upper case on both sides. Both texts must be valid (non-NULL).
BOOL MatchPattern(const char* text, const char* pattern, int caseSensitive);
