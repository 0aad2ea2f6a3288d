// Settings of the run-time library's debug reports (modes and files of warnings, errors
// and assertions). Kept for completeness: applying them changes nothing here.
#pragma once

#include "platform/Object.h"
#include "platform/String.h"

#include <windows.h>

class CAbstractRegistry;

class CCrtReportParameters : public CObject
{
public:
    static constexpr int DebuggerOutputMode = 2;
    static constexpr int DebuggerOutputAndWindowMode = 6;
    static constexpr int KeepCurrentReportFile = -6;
    static constexpr DWORD DefaultCreationDisposition = CREATE_ALWAYS;

    CCrtReportParameters();

    virtual void Reset();
    // Reads every value by name in field order; a missing value or one of another type
    // keeps the field. The store must not be NULL.
    virtual void Load(CAbstractRegistry* store);
    virtual void Apply();

    int warningMode;
    int errorMode;
    int assertionMode;
    int warningFile;
    int errorFile;
    int assertionFile;
    CString fileName;
    DWORD creationDisposition;
};
