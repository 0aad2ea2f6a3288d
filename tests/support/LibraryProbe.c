/* A library for the dynamic-library tests. Each attach and detach adds one to a
 * counter in the process environment (which outlives the library's own data), and it
 * exports five of the six event-tracing entry names, all as one function. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static void Increment(const char* name)
{
    char text[32] = "0";
    GetEnvironmentVariableA(name, text, sizeof text);
    snprintf(text, sizeof text, "%ld", strtol(text, NULL, 10) + 1);
    SetEnvironmentVariableA(name, text);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        Increment("LIBRARY_PROBE_ATTACHES");
    else if (reason == DLL_PROCESS_DETACH)
        Increment("LIBRARY_PROBE_DETACHES");
    return TRUE;
}

ULONG WINAPI ProbeEntry(void)
{
    return 0;
}
