// Wrap-aware time-out windows on tick counts in milliseconds. A time-out of INFINITE
// (0xFFFFFFFF) never elapses.
#pragma once

#include <windows.h>

// Two boundaries on 32-bit ticks, each kept where its callers have always had it: a wait
// (an answer, a back-off, a connect, a name's cache time) ends when its time-out is
// reached, while a configured age (a device's cache time, a channel's idle time and
// reconnect wait) counts only once more than its limit has passed.
//
// True when now lies outside [start, start + timeout) taken modulo 2^32.
bool IsTimeoutElapsed(DWORD start, DWORD timeout, DWORD now);
// True when more than limit ms lie between start and now, taken modulo 2^32; no span
// exceeds INFINITE.
bool IsLimitExceeded(DWORD start, DWORD limit, DWORD now);
// True when now >= start + timeout; an end past the tick range raises
// CInvalidArgException.
bool IsTimeoutElapsed64(LONGLONG start, DWORD timeout, LONGLONG now);

// The time left in the window: INFINITE for an INFINITE time-out, 0 once elapsed.
DWORD GetRemainingTimeout(DWORD start, DWORD timeout, DWORD now);
// The same on 64-bit ticks; a now before start (a remainder above the time-out)
// raises CInvalidArgException.
LONGLONG GetRemainingTimeout64(LONGLONG start, DWORD timeout, LONGLONG now);
