// Natural-order comparison: digit runs compare as numbers, white space is ignored.
#pragma once

// Negative (-1) when a sorts first, 0 when equal, positive (+1) when b sorts first.
int StrNatCmp(const char* a, const char* b);
// The same with letters compared in upper case.
int StrNatCaseCmp(const char* a, const char* b);
