// Wrap-aware time-out windows on tick counts in milliseconds. A time-out of INFINITE
// (0xFFFFFFFF) never elapses.
#pragma once

#include <windows.h>

// True when now lies outside [start, start + timeout) taken modulo 2^32.
bool IsTimeoutElapsed(DWORD start, DWORD timeout, DWORD now);
// True when now >= start + timeout; an end past the tick range raises
// CInvalidArgException.
bool IsTimeoutElapsed64(LONGLONG start, DWORD timeout, LONGLONG now);

// The time left in the window: INFINITE for an INFINITE time-out, 0 once elapsed.
DWORD GetRemainingTimeout(DWORD start, DWORD timeout, DWORD now);
// The same on 64-bit ticks; a now before start (a remainder above the time-out)
// raises CInvalidArgException.
LONGLONG GetRemainingTimeout64(LONGLONG start, DWORD timeout, LONGLONG now);
