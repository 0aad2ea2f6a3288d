/*
 * Chooses which handle operations are used: installed ones if present, otherwise a built-in
 * instance that calls the system directly.
 */
#include "foundation/sync/HandleOperations.h"

#include <atomic>

namespace
{
CHandleOperations& SystemOperations()
{
    // The default instance is created on first use and is never replaced.
    static CHandleOperations operations;
    return operations;
}

// The pointer is atomic so that installing and looking up from different threads do not race.
std::atomic<CHandleOperations*> installedOperations{nullptr};
}

HANDLE CHandleOperations::DuplicateForWait(HANDLE source)
{
    HANDLE duplicate = nullptr;
    const HANDLE process = GetCurrentProcess();
    // The duplicate is not inheritable and has only SYNCHRONIZE access, whatever access the source
    // handle had.
    if (!DuplicateHandle(process, source, process, &duplicate, SYNCHRONIZE, FALSE, 0))
        return nullptr;
    return duplicate;
}

BOOL CHandleOperations::Close(HANDLE handle)
{
    return CloseHandle(handle);
}

CHandleOperations& CHandleOperations::GetInstance()
{
    CHandleOperations* operations = installedOperations.load();
    return operations != nullptr ? *operations : SystemOperations();
}

CHandleOperations* CHandleOperations::SetInstance(CHandleOperations* operations)
{
    CHandleOperations* previous = installedOperations.exchange(operations);
    // When nothing was installed the system instance is returned, so the result can always be
    // passed back to restore the previous state.
    return previous != nullptr ? previous : &SystemOperations();
}
