/*
 * Holds a thread-count guard for its short life and returns 0 at once.
 */
#include "mbus/trace/TracePortThread.h"

#include "mbus/comm/MBusThreadCount.h"

DWORD WINAPI TracePortThread(LPVOID)
{
    CMBusThreadCountGuard counted;
    return 0;
}
