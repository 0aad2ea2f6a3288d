// What the M-Bus driver keeps process-wide beside the trace log: the defaults of the
// configuration's [ROOT] row, read when channel rows are parsed (the device-text folder
// is the tag reads' own, in config/DeviceTextFolder). The module holds the one
// instance; the component writes it while it reads the configuration.
#pragma once

#include "mbus/config/MBusRootDefaults.h"
#include "platform/String.h"

struct CMBusDriverDefaults
{
    CMBusRootDefaults root;
};
