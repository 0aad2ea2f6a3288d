#include "mbus/config/DeviceTextFolder.h"

#include "foundation/settings/AbstractRegistry.h"
#include "mbus/trace/TraceLogSettings.h"

CString MakeDeviceTextFolder(CAbstractRegistry& settings)
{
    CString folder;
    settings.ReadString(DeviceTextPathValue, folder);
    return WithTrailingBackslash(folder);
}
