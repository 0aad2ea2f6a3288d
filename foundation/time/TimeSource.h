// Where the process reads the raw tick count and the system time. Tests install their
// own source to walk the clock through a wrap or a window edge without waiting.
#pragma once

#include <windows.h>

class CTimeSource
{
public:
    virtual ~CTimeSource() = default;

    virtual DWORD ReadTickCount();
    virtual FILETIME ReadSystemTime();

    // The process-wide source; the system's until replaced.
    static CTimeSource& GetInstance();
    // Installs a source (NULL restores the system's) and returns the one it replaces.
    // The caller keeps the source alive while it is installed.
    static CTimeSource* SetInstance(CTimeSource* source);
};

// The tick count of the process-wide source: the one clock read of every tick check.
DWORD CurrentTickCount();
