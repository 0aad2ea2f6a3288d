#include "mbus/comm/MBusSleeper.h"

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
