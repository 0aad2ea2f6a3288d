/*
 * Holds the process-wide trap value and builds the trap report. Each thread's last checked HRESULT
 * lives in a thread-local variable that CheckHResult sets. Every check reads the trap value
 * without locking.
 */
#include "foundation/com/HResultTrap.h"

#include "platform/MessageBoxReporter.h"

#include <cstdio>

namespace
{
// The foundation library's name, the caption of its boxes.
constexpr const char* TrapCaption = "Corvane";
constexpr UINT TrapBoxFlags = MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;

// Starts at the default value, so no check fires until SetTrapHResult stores another one.
HRESULT TrapHResultValue = DefaultTrapHResult;
}

thread_local HRESULT HResultTrap::LastHResult = S_OK;

HRESULT GetTrapHResult()
{
    return TrapHResultValue;
}

void SetTrapHResult(HRESULT hr)
{
    TrapHResultValue = hr;
}

bool IsTrapHResult(HRESULT hr)
{
    return hr == TrapHResultValue;
}

void ReportTrappedHResult(const char* sourcePath, int line, HRESULT hr)
{
    // MAX_PATH covers the path, and the extra 96 characters hold the fixed words, the line number
    // and eight hex digits. snprintf truncates a longer path instead of overrunning.
    char text[MAX_PATH + 96];
    std::snprintf(text, sizeof text, "ATL trap!\nFile: %s\nLine: %d\nhr: 0x%08lx\n",
                  sourcePath != nullptr ? sourcePath : "", line, static_cast<unsigned long>(hr));
    CMessageBoxReporter::GetInstance().Show(text, TrapCaption, TrapBoxFlags);
}
