/*
 * Creates an auto-reset timer, arms it once, or cancels it, each through the handle held by
 * CSynObject and returning the Win32 result.
 */
#include "foundation/sync/SynWaitableTimer.h"

IMPLEMENT_DYNAMIC(CSynWaitableTimer, CSynObject)

BOOL CSynWaitableTimer::Create()
{
    EnsureNotOpen();
    return Attach(CreateWaitableTimerA(nullptr, FALSE, nullptr));
}

BOOL CSynWaitableTimer::Set(LONGLONG dueTime)
{
    EnsureOpen();
    LARGE_INTEGER due;
    due.QuadPart = dueTime;
    // Period 0 and no completion routine: the timer fires once, and a later Set arms it again.
    return SetWaitableTimer(GetHandle(), &due, 0, nullptr, nullptr, FALSE);
}

BOOL CSynWaitableTimer::Cancel()
{
    EnsureOpen();
    return CancelWaitableTimer(GetHandle());
}
