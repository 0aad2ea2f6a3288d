/*
 * Shows message boxes through a process-wide reporter that tests can replace. The text goes to the
 * debug output and stderr instead when no visible desktop exists or the box fails. GetInstance and
 * SetInstance share one atomic pointer, where NULL stands for the default reporter built on first
 * use.
 */
#include "platform/MessageBoxReporter.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
CMessageBoxReporter& DefaultReporter()
{
    static CMessageBoxReporter reporter;
    return reporter;
}

std::atomic<CMessageBoxReporter*> installedReporter{nullptr};
}

int CMessageBoxReporter::Show(LPCSTR text, LPCSTR caption, UINT flags)
{
    if (HasVisibleDesktop())
    {
        const int answer = MessageBoxA(nullptr, text, caption, flags);
        // MessageBoxA returns 0 when it fails, so a failed box also falls back to the text output.
        if (answer > 0)
            return answer;
    }
    WriteToDebugOutput(text, caption);
    return IDOK;
}

CMessageBoxReporter& CMessageBoxReporter::GetInstance()
{
    CMessageBoxReporter* reporter = installedReporter.load();
    return reporter != nullptr ? *reporter : DefaultReporter();
}

CMessageBoxReporter* CMessageBoxReporter::SetInstance(CMessageBoxReporter* reporter)
{
    CMessageBoxReporter* previous = installedReporter.exchange(reporter);
    // Returns the default rather than NULL, so the caller can reinstall whatever it gets back.
    return previous != nullptr ? previous : &DefaultReporter();
}

bool CMessageBoxReporter::HasVisibleDesktop()
{
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    const HWINSTA station = GetProcessWindowStation();
    return station != nullptr
        && GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)
        && (flags.dwFlags & WSF_VISIBLE) != 0;
}

void CMessageBoxReporter::WriteToDebugOutput(LPCSTR text, LPCSTR caption)
{
    const std::string line = std::string(caption != nullptr ? caption : "") + ": "
        + (text != nullptr ? text : "") + "\n";
    OutputDebugStringA(line.c_str());
    std::fputs(line.c_str(), stderr);
}
