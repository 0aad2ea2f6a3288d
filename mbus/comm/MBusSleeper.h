// Where the M-Bus driver waits. Tests install their own sleeper, which moves a fake
// clock instead of waiting, so time-outs and pauses run in no time.
#pragma once

#include <windows.h>

class CMBusSleeper
{
public:
    virtual ~CMBusSleeper() = default;

    virtual void Sleep(DWORD milliseconds);

    // The process-wide sleeper; the system's until replaced.
    static CMBusSleeper& GetInstance();
    // Installs a sleeper (NULL restores the system's) and returns the one it replaces.
    static CMBusSleeper* SetInstance(CMBusSleeper* sleeper);
};

// Sleeps through the process-wide sleeper.
inline void MBusSleep(DWORD milliseconds)
{
    CMBusSleeper::GetInstance().Sleep(milliseconds);
}

// Sleeps milliseconds through the process-wide sleeper in steps of at most step, while
// communication runs; false when it stopped before the time was up.
bool MBusSleepWhileRunning(DWORD milliseconds, DWORD step);
