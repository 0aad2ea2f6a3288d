/*
 * Loads the trace log settings before the file is read, then loads the file. The device-text
 * folder is set after that, whatever Load answered.
 */
#include "mbus/config/ConfigurationFileLoad.h"

#include "mbus/config/DeviceTextFolder.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TraceLogSettings.h"

bool ReadMBusConfigurationFile(CAbstractRegistry& settings, const CString& path, CMBusConfigurationReader& reader,
                               CString& deviceTextFolder)
{
    LoadTraceLogSettings(settings, CTraceLog::GetInstance());
    const bool loaded = reader.Load(path);
    deviceTextFolder = MakeDeviceTextFolder(settings);
    return loaded;
}
