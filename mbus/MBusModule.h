// The process's module. Until the OPC server core brings the runtime module and the
// component, it loads the module settings from the component's settings key itself
// when it is initialised, as the component will when it is attached.
#pragma once

#include "comhost/Module.h"

// The AppID of the server in registry form.
inline constexpr char MBusAppIdText[] = "{7E40A1C3-2B8F-4D95-A6C0-1F93E8B27D44}";
// The component's settings key below HKLM.
inline constexpr char MBusSettingsKey[] = "SOFTWARE\\Zantrel\\Vexmor Server";

class CMBusModule : public CModule
{
public:
    void OnInit() override;
};
