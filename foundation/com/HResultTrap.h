// The HRESULT trap: each HRESULT that passes a check site is stored as the thread's
// last HRESULT and compared with the process-wide trap value; on a match a message box
// (through the replaceable reporter) names the site and the value. A check never
// changes the result.
#pragma once

#include <windows.h>

// The trap value before the setting is loaded: no real result has it.
inline constexpr HRESULT DefaultTrapHResult = static_cast<HRESULT>(0xFFFFFF00);

HRESULT GetTrapHResult();
// Written once at start-up, before other threads exist.
void SetTrapHResult(HRESULT hr);
bool IsTrapHResult(HRESULT hr);
// Shows the trap box and returns when it is closed.
void ReportTrappedHResult(const char* sourcePath, int line, HRESULT hr);

namespace HResultTrap
{
// The calling thread's last checked HRESULT.
extern thread_local HRESULT LastHResult;
}

// The check step at a site; written out with CHECK_HRESULT so it names its own place.
inline HRESULT CheckHResult(HRESULT hr, const char* sourcePath, int line)
{
    HResultTrap::LastHResult = hr;
    if (IsTrapHResult(hr))
        ReportTrappedHResult(sourcePath, line, HResultTrap::LastHResult);
    return HResultTrap::LastHResult;
}

#define CHECK_HRESULT(hr) CheckHResult((hr), __FILE__, __LINE__)
