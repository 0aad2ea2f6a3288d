// The 64-bit millisecond tick clock: the 32-bit tick count extended by a count of its
// wraps. A wrap is seen by the first read after it, so the clock stays right while it
// is read at least once every 2^32 ms (about 49.7 days).
#pragma once

#include "foundation/sync/SynCriticalSection.h"

#include <windows.h>

class CTimeSource;

class CTickClock
{
public:
    // Reads the given source, or the process-wide one (CTimeSource::GetInstance) at
    // each read when none is given.
    explicit CTickClock(CTimeSource* source = nullptr);

    CTickClock(const CTickClock&) = delete;
    CTickClock& operator=(const CTickClock&) = delete;

    LONGLONG Now();
    // Forgets the wraps seen so far; for a test that installs a new time source.
    void Restart();

    // The clock behind GetTickCount64Plus.
    static CTickClock& GetProcessClock();

private:
    CTimeSource* m_source;
    // The innermost lock: nothing else is taken while it is held.
    CSynCriticalSection m_lock;
    DWORD m_lastTick = 0;
    DWORD m_wrapCount = 0;
};

// The current tick of the process-wide clock in milliseconds.
LONGLONG GetTickCount64Plus();
