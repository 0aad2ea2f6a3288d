// The whole read of the configuration file as the component runs it when it loads its
// configuration: the trace log's settings from the component's settings key, the
// start-up trace lines, the file through the configuration reader, and the device-text
// folder (set whether or not the file was read).
#pragma once

#include "platform/String.h"

class CAbstractRegistry;
class CMBusConfigurationReader;

// true when the whole file was read without error.
bool ReadMBusConfigurationFile(CAbstractRegistry& settings, const CString& path, CMBusConfigurationReader& reader,
                               CString& deviceTextFolder);
