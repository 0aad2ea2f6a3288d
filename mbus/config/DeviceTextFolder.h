// The folder of the device-text files: the value MBusDeviceTextPath of the component's
// settings key, with a "\" appended unless it ends in one ("\" without the value).
#pragma once

#include "platform/String.h"

class CAbstractRegistry;

inline constexpr char DeviceTextPathValue[] = "MBusDeviceTextPath";

CString MakeDeviceTextFolder(CAbstractRegistry& settings);

// The process-wide folder the tag reads look their device texts up in: empty at start,
// set each time the configuration is read (before the channels run).
const CString& GetDeviceTextFolder();
void SetDeviceTextFolder(const CString& folder);
