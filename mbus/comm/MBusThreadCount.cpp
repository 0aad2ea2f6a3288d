/*
 * Keeps the running flag and the thread count as atomics, so every M-Bus thread and the start and
 * stop code can read and change them without a lock.
 */
#include "mbus/comm/MBusThreadCount.h"

#include <atomic>

namespace
{
std::atomic<bool> running{false};
std::atomic<long> threadCount{0};
} // namespace

void SetMBusRunning(bool value)
{
    running.store(value);
}

bool IsMBusRunning()
{
    return running.load();
}

void ResetMBusThreadCount()
{
    threadCount.store(0);
}

void CountMBusThreadIn()
{
    ++threadCount;
}

void CountMBusThreadOut()
{
    --threadCount;
}

long GetMBusThreadCount()
{
    return threadCount.load();
}
