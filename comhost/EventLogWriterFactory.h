// Building event-log writers from their settings, and the process-wide current writer
// that every module and service event goes through.
//
// Writer settings: HKLM\SOFTWARE\EventLogging\<source>, "LogType":
//   1 Windows event log, 2 text file, 3 formats and outputs nothing, 30 fan-out,
//   31 the class "LogClass" names in the writer class map, any other: the static writer.
#pragma once

#include <windows.h>

class CAbstractRegistry;
class CEventLogWriter;

namespace EventLogType
{
inline constexpr int None = 0;
inline constexpr int WindowsEventLog = 1;
inline constexpr int TextFile = 2;
inline constexpr int TextDebug = 3;
inline constexpr int FanOut = 30;
inline constexpr int RegisteredClass = 31;
}

// The first name of the writer settings key below HKLM\SOFTWARE.
inline constexpr char EventLoggingKeyName[] = "EventLogging";

// A writer built for "LogType" (default when missing), loaded from the store and, with
// open set, opened on the local computer (result ignored). A NULL store raises
// CInvalidArgException. May return the static writer.
CEventLogWriter* CreateEventLogWriter(LPCSTR sourceName, int defaultLogType, CAbstractRegistry* store, bool open);
// The same with the store HKLM\SOFTWARE\EventLogging\<source>.
CEventLogWriter* CreateEventLogWriterFromRegistry(LPCSTR sourceName, int defaultLogType, bool open);
// Closes (when asked) and deletes a writer once no write that got it is in flight; the
// static writer is never deleted. NULL raises CInvalidArgException.
void DeleteEventLogWriter(CEventLogWriter* writer, bool close);

// The writer that writes nothing: the initial current writer and the one for unknown
// log types.
CEventLogWriter* GetStaticEventLogWriter();
bool IsStaticEventLogWriter(const CEventLogWriter* writer);

// The process-wide current writer (never NULL: the static writer until replaced).
CEventLogWriter* GetCurrentEventLogWriter();
// Returns the writer it replaces; NULL restores the static writer.
CEventLogWriter* SetCurrentEventLogWriter(CEventLogWriter* writer);
