/*
 * Builds the trace port settings by starting from the struct's defaults and then reading the
 * enable flag, the port and the bind address from the store in that order.
 */
#include "mbus/trace/TracePortSettings.h"

#include "foundation/settings/AbstractRegistry.h"

CTracePortSettings ReadTracePortSettings(CAbstractRegistry* settings)
{
    CTracePortSettings read;
    if (settings != nullptr)
    {
        settings->ReadBool(TraceEnableValue, read.enabled);
        settings->ReadUShort(TracePortValue, read.port);
        settings->ReadString(TraceBindAddressValue, read.bindAddress);
    }
    return read;
}
