// The process's module: the runtime module of the OPC server core. Attaching the
// component loads the module settings from the component's key.
#pragma once

#include "opcserver/runtime/QELModule.h"

// The AppID of the server in registry form.
inline constexpr char MBusAppIdText[] = "{7E40A1C3-2B8F-4D95-A6C0-1F93E8B27D44}";

class CMBusModule : public CQELModule
{
};
