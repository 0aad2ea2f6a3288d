// The system library ADVAPI32 with its event-tracing entry points, looked up on load so
// that code calls them only where the system offers them. An entry the library does not
// export stays NULL. The entries are meaningful only while a request is held.
#pragma once

#include "foundation/library/Library.h"

class CAdvapi32Library : public CLibrary
{
public:
    CAdvapi32Library();

    FARPROC m_getTraceEnableFlags = nullptr;
    FARPROC m_getTraceEnableLevel = nullptr;
    FARPROC m_getTraceLoggerHandle = nullptr;
    FARPROC m_registerTraceGuidsA = nullptr;
    FARPROC m_traceEvent = nullptr;
    FARPROC m_unregisterTraceGuids = nullptr;

protected:
    bool OnFirstRequest() override;
};
