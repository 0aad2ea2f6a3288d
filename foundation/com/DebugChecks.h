// Diagnostic tests for values that look like the heap's and the run-time library's
// debug fill patterns (guard bytes, freed or uninitialised memory), and for a BSTR
// VARIANT that cannot be read.
#pragma once

#include <windows.h>
#include <oaidl.h>

// bits 16, 32 or 64 select the test; any other width gives false.
bool IsDebugFillValue(int bits, ULONGLONG value);
bool IsDebugFillPointer(ULONG_PTR value);
BOOL IsBadBstrVariant(VARIANT* variant);
