// The trace port's two settings in the component's settings key, read when
// communication starts: TraceEnable switches the port on, TracePort is where it
// listens. A missing value keeps its default.
#pragma once

#include <windows.h>

class CAbstractRegistry;

inline constexpr char TraceEnableValue[] = "TraceEnable";
inline constexpr char TracePortValue[] = "TracePort";
inline constexpr USHORT DefaultTracePort = 12845;

struct CTracePortSettings
{
    bool enabled = false;
    USHORT port = DefaultTracePort;
};

// The defaults without a store.
CTracePortSettings ReadTracePortSettings(CAbstractRegistry* settings);
