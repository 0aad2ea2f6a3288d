/*
 * Reads the trace log's folder and limits from a settings store and applies them to a CTraceLog.
 * Each read starts from a value already in hand, which the store may overwrite.
 */
#include "mbus/trace/TraceLogSettings.h"

#include "foundation/settings/AbstractRegistry.h"
#include "mbus/trace/TraceLog.h"

#include <shlobj.h>

namespace
{
CString CommonApplicationDataFolder()
{
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return FallbackTraceFolder;
    return folder;
}
} // namespace

CString WithTrailingBackslash(const CString& folder)
{
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\')
        return folder + "\\";
    return folder;
}

CString MakeTraceFilePath(CAbstractRegistry& settings)
{
    CString folder = CommonApplicationDataFolder();
    settings.ReadString(TraceFilePathValue, folder);
    // A folder "D:\logs" gives "D:\logs\Vexmor.LOG", and "D:\logs\" gets no second backslash.
    return WithTrailingBackslash(folder) + TraceFileName;
}

void LoadTraceLogSettings(CAbstractRegistry& settings, CTraceLog& log)
{
    log.SetFilePath(MakeTraceFilePath(settings));
    int level = log.GetLevel();
    int maxSize = log.GetMaxSize();
    int numFiles = log.GetNumFiles();
    settings.ReadInt(TraceFileLevelValue, level);
    settings.ReadInt(TraceFileMaxSizeValue, maxSize);
    settings.ReadInt(NumTraceFilesValue, numFiles);
    log.SetLevel(level);
    // Only a stored 0 is replaced by the default; a negative value is passed on unchanged.
    log.SetMaxSize(maxSize == 0 ? DefaultTraceFileMaxSize : maxSize);
    log.SetNumFiles(numFiles == 0 ? DefaultNumTraceFiles : numFiles);
}
