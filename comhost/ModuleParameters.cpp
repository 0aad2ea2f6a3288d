/*
 * Keeps the two run settings in process-wide atomics outside the class, so every CModuleParameters
 * object and the static accessors share one pair of values. Reset puts back the defaults, Load
 * changes a value only when the store holds it, and Save writes both.
 */
#include "comhost/ModuleParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

#include <atomic>

namespace
{
// Process-wide: the idle monitor and the run read them from their own threads.
std::atomic<DWORD> idleTimeToShutdown{CModuleParameters::DefaultIdleTimeToShutdown};
std::atomic<DWORD> sleepPauseToFinish{CModuleParameters::DefaultSleepPauseToFinish};
}

void CModuleParameters::Reset()
{
    idleTimeToShutdown = DefaultIdleTimeToShutdown;
    sleepPauseToFinish = DefaultSleepPauseToFinish;
}

void CModuleParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    // The current value is handed to ReadDWORD as its default and is set only when the read
    // succeeds, so an absent value changes nothing.
    DWORD value = GetIdleTimeToShutdown();
    if (store->ReadDWORD(IdleTimeToShutdownValueName, value))
        SetIdleTimeToShutdown(value);
    value = GetSleepPauseToFinish();
    if (store->ReadDWORD(SleepPauseToFinishValueName, value))
        SetSleepPauseToFinish(value);
}

void CModuleParameters::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    // Both values are always written, the defaults included.
    store->WriteDWORD(IdleTimeToShutdownValueName, GetIdleTimeToShutdown());
    store->WriteDWORD(SleepPauseToFinishValueName, GetSleepPauseToFinish());
}

DWORD CModuleParameters::GetIdleTimeToShutdown()
{
    // Each value is one atomic DWORD, so a reader on another thread needs no lock but sees the two
    // values independently.
    return idleTimeToShutdown;
}

void CModuleParameters::SetIdleTimeToShutdown(DWORD milliseconds)
{
    idleTimeToShutdown = milliseconds;
}

DWORD CModuleParameters::GetSleepPauseToFinish()
{
    return sleepPauseToFinish;
}

void CModuleParameters::SetSleepPauseToFinish(DWORD milliseconds)
{
    sleepPauseToFinish = milliseconds;
}
