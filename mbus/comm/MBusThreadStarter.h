// Where the M-Bus driver starts its threads. Tests install their own starter to make a
// start fail.
#pragma once

#include <windows.h>

class CMBusThreadStarter
{
public:
    virtual ~CMBusThreadStarter() = default;

    // The new thread's handle (default stack size, no COM apartment), or NULL with the
    // error code set for GetLastError.
    virtual HANDLE Start(LPTHREAD_START_ROUTINE routine, LPVOID parameter);

    // The process-wide starter; the system's until replaced.
    static CMBusThreadStarter& GetInstance();
    // Installs a starter (NULL restores the system's) and returns the one it replaces.
    static CMBusThreadStarter* SetInstance(CMBusThreadStarter* starter);
};
