/*
 * Holds the process-wide sleeper as an atomic pointer, which defaults to one calling the system
 * Sleep, and sleeps in steps that check the running flag.
 */
#include "mbus/comm/MBusSleeper.h"

#include "mbus/comm/MBusThreadCount.h"

#include <algorithm>
#include <atomic>

namespace
{
CMBusSleeper systemSleeper;
std::atomic<CMBusSleeper*> installed{&systemSleeper};
} // namespace

void CMBusSleeper::Sleep(DWORD milliseconds)
{
    ::Sleep(milliseconds);
}

CMBusSleeper& CMBusSleeper::GetInstance()
{
    return *installed.load();
}

CMBusSleeper* CMBusSleeper::SetInstance(CMBusSleeper* sleeper)
{
    return installed.exchange(sleeper != nullptr ? sleeper : &systemSleeper);
}

bool MBusSleepWhileRunning(DWORD milliseconds, DWORD step)
{
    for (DWORD slept = 0; slept < milliseconds; slept += step)
    {
        if (!IsMBusRunning())
            return false;
        // Shortens the last step: 1000 ms in steps of 300 sleeps 300, 300, 300, then 100.
        step = std::min(step, milliseconds - slept);
        MBusSleep(step);
    }
    return true;
}
