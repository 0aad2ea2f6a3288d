// The running flag and thread counter of the M-Bus threads (connection threads, the
// trace-file closer, the trace port). Each thread loops while the flag is set, counts
// itself in when it has started and out when it ends; communication start and stop
// wait on the count.
#pragma once

void SetMBusRunning(bool running);
bool IsMBusRunning();

void ResetMBusThreadCount();
void CountMBusThreadIn();
void CountMBusThreadOut();
long GetMBusThreadCount();

// Counts the calling thread in for its lifetime.
class CMBusThreadCountGuard
{
public:
    CMBusThreadCountGuard() { CountMBusThreadIn(); }
    ~CMBusThreadCountGuard() { CountMBusThreadOut(); }
    CMBusThreadCountGuard(const CMBusThreadCountGuard&) = delete;
    CMBusThreadCountGuard& operator=(const CMBusThreadCountGuard&) = delete;
};
