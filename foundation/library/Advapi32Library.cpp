/*
 * Loads ADVAPI32 through the base class on the first request and then looks up its event-tracing
 * exports by name into the object's function-pointer fields. A caller holds a request while it
 * uses those pointers.
 */
#include "foundation/library/Advapi32Library.h"

CAdvapi32Library::CAdvapi32Library() : CLibrary("ADVAPI32")
{
}

bool CAdvapi32Library::OnFirstRequest()
{
    if (!CLibrary::OnFirstRequest())
        return false;
    // Pairs each field with its export name, so one added line covers a new entry point.
    const struct
    {
        FARPROC* entry;
        const char* name;
    } entries[] = {
        {&m_getTraceEnableFlags, "GetTraceEnableFlags"},
        {&m_getTraceEnableLevel, "GetTraceEnableLevel"},
        {&m_getTraceLoggerHandle, "GetTraceLoggerHandle"},
        {&m_registerTraceGuidsA, "RegisterTraceGuidsA"},
        {&m_traceEvent, "TraceEvent"},
        {&m_unregisterTraceGuids, "UnregisterTraceGuids"},
    };
    // GetProcAddress gives NULL for an export the system lacks, so callers test each pointer
    // before calling it.
    for (const auto& entry : entries)
        *entry.entry = GetProcAddress(m_module, entry.name);
    return true;
}
