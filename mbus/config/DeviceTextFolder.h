// The folder of the device-text files: the value MBusDeviceTextPath of the component's
// settings key, with a "\" appended unless it ends in one ("\" without the value).
#pragma once

#include "platform/String.h"

class CAbstractRegistry;

inline constexpr char DeviceTextPathValue[] = "MBusDeviceTextPath";

CString MakeDeviceTextFolder(CAbstractRegistry& settings);
