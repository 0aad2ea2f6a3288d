/*
 * Holds the process-wide starter as an atomic pointer. The default starter calls CreateThread, and
 * SetInstance swaps in another starter or, given NULL, the default again.
 */
#include "mbus/comm/MBusThreadStarter.h"

#include <atomic>

namespace
{
CMBusThreadStarter systemStarter;
std::atomic<CMBusThreadStarter*> installed{&systemStarter};
} // namespace

HANDLE CMBusThreadStarter::Start(LPTHREAD_START_ROUTINE routine, LPVOID parameter)
{
    return CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
}

CMBusThreadStarter& CMBusThreadStarter::GetInstance()
{
    return *installed.load();
}

CMBusThreadStarter* CMBusThreadStarter::SetInstance(CMBusThreadStarter* starter)
{
    return installed.exchange(starter != nullptr ? starter : &systemStarter);
}
