// The module's event ids and categories; resources/Messages.mc gives each its text.
#pragma once

#include <windows.h>

// Categories (message ids 1 and 2 are their names).
inline constexpr WORD ModuleStatusCategory = 1;
inline constexpr WORD ServiceStatusCategory = 2;

// Service states 1..7 (SERVICE_STOPPED..SERVICE_PAUSED) map onto consecutive events.
inline constexpr DWORD EventServiceStopped = 0x4000000F;
inline constexpr DWORD EventServiceStartPending = 0x40000010;
inline constexpr DWORD EventServiceStopPending = 0x40000011;
// Because the ids are consecutive, a state turns into its event by adding state minus one to
// EventServiceStopped. SERVICE_RUNNING, 4, gives 0x4000000F + 3 = 0x40000012.
inline constexpr DWORD EventServiceRunning = 0x40000012;
inline constexpr DWORD EventServiceContinuePending = 0x40000013;
inline constexpr DWORD EventServicePausePending = 0x40000014;
inline constexpr DWORD EventServicePaused = 0x40000015;

// The module events continue the numbering directly after EventServicePaused.
inline constexpr DWORD EventModuleStarting = 0x40000016;
inline constexpr DWORD EventModuleStopping = 0x40000017;
inline constexpr DWORD EventModuleStopped = 0x40000018;
inline constexpr DWORD EventModuleStarted = 0x40000019;

// In the message-compiler layout the top two bits give the severity, so these three are warnings
// and the 0xC0000000 group below are errors.
inline constexpr DWORD EventBadServiceRequest = 0x8000000C;
inline constexpr DWORD EventComSecurityFailed = 0x8000000D;
inline constexpr DWORD EventModuleAborting = 0x8000000E;

inline constexpr DWORD EventHandlerNotInstalled = 0xC0000003;
inline constexpr DWORD EventModuleFailed = 0xC0000004;
// The thread error sink writes this for a worker thread that died, and the next id for a failure
// the thread survived.
inline constexpr DWORD EventServiceThreadTerminated = 0xC0000005;
inline constexpr DWORD EventUnexpectedExecutionError = 0xC0000006;
inline constexpr DWORD EventUnexpectedInitializationError = 0xC0000007;
inline constexpr DWORD EventUnexpectedFinalizationError = 0xC0000008;
inline constexpr DWORD EventCannotConnectToScm = 0xC0000009;
inline constexpr DWORD EventConcurrencyMutexFailed = 0xC000000A;
inline constexpr DWORD EventConcurrencyLevelHeld = 0xC000000B;
