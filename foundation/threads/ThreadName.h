// Names a thread for debuggers and diagnostic tools. Where the system cannot name
// threads the call does nothing.
#pragma once

#include <windows.h>

// Means the calling thread.
inline constexpr DWORD CurrentThreadId = 0xFFFFFFFF;

void SetThreadNameEx(DWORD threadId, const char* name);
void SetThreadName(const char* name);
