/*
 * Reads the device-text folder from the settings and always ends it with a backslash. The folder
 * in use is kept in one function-local static.
 */
#include "mbus/config/DeviceTextFolder.h"

#include "foundation/settings/AbstractRegistry.h"
#include "mbus/trace/TraceLogSettings.h"

CString MakeDeviceTextFolder(CAbstractRegistry& settings)
{
    CString folder;
    settings.ReadString(DeviceTextPathValue, folder);
    return WithTrailingBackslash(folder);
}

namespace
{
CString& DeviceTextFolder()
{
    // A function-local static is built on first use, so it exists even for callers during static
    // initialization.
    static CString folder;
    return folder;
}
} // namespace

const CString& GetDeviceTextFolder()
{
    return DeviceTextFolder();
}

void SetDeviceTextFolder(const CString& folder)
{
    DeviceTextFolder() = folder;
}
