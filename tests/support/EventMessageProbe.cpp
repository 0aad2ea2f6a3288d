// A message file for the event-log tests: the module's message table, and an entry point
// that leaves a mark in the process when it runs. Loaded as data, it must never run.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetEnvironmentVariableA("MBUS_EVENT_MESSAGE_PROBE_RAN", "1");
    return TRUE;
}
