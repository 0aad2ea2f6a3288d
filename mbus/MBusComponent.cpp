#include "mbus/MBusComponent.h"

CMBusComponent::CMBusComponent()
{
    SetVendorName(MBusVendorName);
    SetServerName(MBusServerName);
}

bool CMBusComponent::ReadConfigurationFile(CString path)
{
    if (path.IsEmpty())
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
