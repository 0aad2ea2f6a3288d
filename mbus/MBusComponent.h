// The component of the M-Bus server: vendor "Zantrel" and server name "Vexmor Server",
// so its settings key is HKLM\SOFTWARE\Zantrel\Vexmor Server. Until the configuration
// reader comes, it only checks that the configuration file exists.
#pragma once

#include "opcserver/runtime/QELComponent.h"

inline constexpr char MBusVendorName[] = "Zantrel";
inline constexpr char MBusServerName[] = "Vexmor Server";

class CMBusComponent : public CQELComponent
{
public:
    CMBusComponent();

    // False for an empty path or a file that is not there; true otherwise.
    bool ReadConfigurationFile(CString path) override;
};
