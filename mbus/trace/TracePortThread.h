// The thread of the trace port, started by communication start when TraceEnable is
// set; its parameter is the port (TracePort). The port does not listen yet: the thread
// counts itself in and ends at once, as when its port cannot be opened.
#pragma once

#include <windows.h>

DWORD WINAPI TracePortThread(LPVOID port);
