// Runs Perform only while the process holds a named mutex, so that at most one instance
// of a program (per name, per session or per machine) does the work at a time.
#pragma once

#include "foundation/mixins/Performable.h"

#include <windows.h>

class CConcurrencyGuard : public virtual CPerformable, public virtual CObject
{
public:
    // Levels of the guard.
    static constexpr int NoGuard = 0;
    static constexpr int DefaultNamespaceGuard = 1; // the name as given
    static constexpr int SessionGuard = 2;          // "Local\" + name
    static constexpr int MachineGuard = 3;          // "Global\" + name

    // Another holder owns the mutex; Perform did not run.
    static constexpr int HeldElsewhere = -1;

    // 0 when Perform ran (or level 0), HeldElsewhere, or the Win32 error of the mutex
    // creation. Any level other than 0 needs a non-empty name; levels above 3 or below 0
    // use an unnamed mutex, which never refuses.
    int PerformGuarded(int level, LPCSTR name);
};
