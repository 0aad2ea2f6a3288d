// The source of server handles: one interlocked counter whose low 28 bits are added to
// HandleBase. Unique across kinds until the counter wraps; callers draw again while a
// value is in use in their own map.
#pragma once

#include <windows.h>

#include <atomic>

inline constexpr DWORD HandleBase = 0x00C00C00;
inline constexpr DWORD HandleCounterMask = 0x0FFFFFFF;

class CHandleGenerator
{
public:
    // A generator whose first handle is HandleBase + ((counter + 1) & HandleCounterMask).
    constexpr explicit CHandleGenerator(DWORD counter = 0) : m_counter(counter) {}

    DWORD Generate();

    // The process-wide generator behind GenerateHandle.
    static CHandleGenerator& GetProcessGenerator();

private:
    std::atomic<DWORD> m_counter;
};

DWORD GenerateHandle();
