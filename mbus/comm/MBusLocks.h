// The process-wide locks of the M-Bus driver: the trace-file lock (the trace log's
// handle and every entry) and the trace-port lock (the trace port's buffer). They are
// made before the configuration is read and deleted when communication stops; an
// accessor answers NULL while its lock does not exist, and callers then do without.
// A thread that fetched a lock before it was deleted can still use it safely.
#pragma once

class CSynCriticalSection;

// Creates the locks that do not exist yet.
void InitializeMBusLocks();
// Deletes them; nothing may use them any more.
void DeleteTracePortLock();
void DeleteTraceFileLock();

CSynCriticalSection* GetTraceFileLock();
CSynCriticalSection* GetTracePortLock();
