// Start and stop of the M-Bus driver's own threads, run when the component creates and
// destroys its channels. Start sets the running flag, traces the version line and
// starts the trace-file closer, then waits until every thread it started has counted
// itself in (or has already ended). Stop clears the flag, traces "Shutting down
// server", waits until every M-Bus thread has counted itself out, closes the trace
// file and deletes the M-Bus locks.
#pragma once

#include <windows.h>

// Wait step of start and stop.
inline constexpr DWORD MBusThreadWaitStep = 50;
// The trace-file closer wakes every step and closes the file every interval.
inline constexpr DWORD TraceFileCloserStep = 100;
inline constexpr DWORD TraceFileCloseInterval = 10000;

#include "mbus/trace/TracePort.h"

class CAbstractRegistry;
class CQELBranchBase;

// Starts Winsock, the trace-file closer, the trace port's buffer (and its thread when
// the settings enable it) and one connection thread per channel branch below root (none
// without a root); true when Winsock started. The settings are the component's key (the
// defaults without one).
bool StartCommunication(CQELBranchBase* root = nullptr, CAbstractRegistry* settings = nullptr);
bool StartCommunication(CQELBranchBase* root, const CTracePortSettings& tracePort);
bool StopCommunication();

// While running: closes the trace file whenever interval ms have passed, in steps.
void RunTraceFileCloser(DWORD step, DWORD interval);
// Thread routine: closes the trace file every TraceFileCloseInterval while running.
DWORD WINAPI TraceFileCloserThread(LPVOID);
