// The class library's application object, reduced to what the host offers on top of it:
// the instance start and end hooks. There are no message maps in this layer.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CWinApp : public virtual CObject
{
    DECLARE_DYNAMIC(CWinApp)

public:
    CWinApp() = default;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    ~CWinApp() override = default;

    // Runs once when the instance starts; FALSE ends the instance.
    virtual BOOL InitInstance() { return TRUE; }
    // Runs once when the instance ends; its result is the exit code.
    virtual int ExitInstance() { return 0; }
};
