// What the M-Bus driver keeps process-wide beside the trace log: the defaults of the
// configuration's [ROOT] row, read when channel rows are parsed, and the folder of the
// device-text files, set whenever the configuration is read. The module holds the one
// instance; the component writes it while it reads the configuration.
#pragma once

#include "mbus/config/MBusRootDefaults.h"
#include "platform/String.h"

struct CMBusDriverDefaults
{
    CMBusRootDefaults root;
    // Always ends in "\" once the configuration has been read; empty before.
    CString deviceTextFolder;
};
