// The trace log's settings from the component's settings key, read when the
// configuration loads: the path (the folder TraceFilePath, else the common
// application-data folder, else "C:\", then "\" and "Vexmor.LOG") and the values
// TraceFileLevel, TraceFileMaxSize and NumTraceFiles (a missing value keeps the
// current one; a stored 0 size is 10, a stored 0 count is 1).
#pragma once

#include "platform/String.h"

class CAbstractRegistry;
class CTraceLog;

inline constexpr char TraceFilePathValue[] = "TraceFilePath";
inline constexpr char TraceFileLevelValue[] = "TraceFileLevel";
inline constexpr char TraceFileMaxSizeValue[] = "TraceFileMaxSize";
inline constexpr char NumTraceFilesValue[] = "NumTraceFiles";
// The trace folder when the common application-data folder cannot be found.
inline constexpr char FallbackTraceFolder[] = "C:\\";

// The folder with a "\" appended unless it ends in one (an empty folder becomes "\").
CString WithTrailingBackslash(const CString& folder);
CString MakeTraceFilePath(CAbstractRegistry& settings);
void LoadTraceLogSettings(CAbstractRegistry& settings, CTraceLog& log);
