// The process's module: the runtime module of the OPC server core, which attaches the
// component, loads the module settings from the component's key and runs it. It adds
// only the process-wide defaults of the configuration's [ROOT] row, which the component
// writes while it reads the configuration.
#pragma once

#include "mbus/config/MBusRootDefaults.h"
#include "opcserver/runtime/QELModule.h"

// The AppID of the server in registry form.
inline constexpr char MBusAppIdText[] = "{7E40A1C3-2B8F-4D95-A6C0-1F93E8B27D44}";

class CMBusModule : public CQELModule
{
public:
    CMBusRootDefaults& GetRootDefaults() { return m_rootDefaults; }

private:
    CMBusRootDefaults m_rootDefaults;
};
