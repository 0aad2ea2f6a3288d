// The trace port's settings in the component's settings key, read when communication
// starts: TraceEnable switches the port on, TracePort and TraceBindAddress are where it
// listens (the loopback unless set; "0.0.0.0" is any address). A missing value keeps
// its default.
#pragma once

#include "platform/String.h"

#include <windows.h>

class CAbstractRegistry;

inline constexpr char TraceEnableValue[] = "TraceEnable";
inline constexpr char TracePortValue[] = "TracePort";
inline constexpr char TraceBindAddressValue[] = "TraceBindAddress";
inline constexpr USHORT DefaultTracePort = 12845;
inline constexpr char DefaultTraceBindAddress[] = "127.0.0.1";

struct CTracePortSettings
{
    bool enabled = false;
    USHORT port = DefaultTracePort;
    CString bindAddress = DefaultTraceBindAddress;
};

// The defaults without a store.
CTracePortSettings ReadTracePortSettings(CAbstractRegistry* settings);
