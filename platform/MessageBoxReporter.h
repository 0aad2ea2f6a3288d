// Every message box of the process goes through the one replaceable reporter, so that
// a test never blocks on a box and nothing blocks where no user can see the desktop.
#pragma once

#include <windows.h>

class CMessageBoxReporter
{
public:
    virtual ~CMessageBoxReporter() = default;

    // Shows the box and returns the button pressed (IDOK ...). Without a visible
    // desktop (a service, for example) the text goes to the debug output and stderr
    // instead, and the answer is IDOK.
    virtual int Show(LPCSTR text, LPCSTR caption, UINT flags);

    // The process-wide reporter; the default one until replaced.
    static CMessageBoxReporter& GetInstance();
    // Installs a reporter (NULL restores the default) and returns the one it replaces.
    // The caller keeps the reporter alive while it is installed.
    static CMessageBoxReporter* SetInstance(CMessageBoxReporter* reporter);

protected:
    static bool HasVisibleDesktop();
    static void WriteToDebugOutput(LPCSTR text, LPCSTR caption);
};
