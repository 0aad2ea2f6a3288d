/*
 * Waits on reducing events by checking their flags, then sleeping on the shared auto-reset event
 * in slices of at most PollSliceMilliseconds between checks. A Set pulses that event to cut a
 * slice short. A Set made between a check and the next sleep is still noticed within one slice.
 */
#include "foundation/sync/ReducingSynProvider.h"

#include "foundation/sync/ReducingSynEvent.h"
#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"
#include "platform/InvalidArgException.h"

#include <algorithm>

namespace
{
constexpr int NoneSet = -1;

// The index that answers the wait, or NoneSet.
int CheckFlags(DWORD count, CAbstractSynObject** objects, BOOL waitAll)
{
    for (DWORD index = 0; index < count; ++index)
    {
        // Any object that is not a CReducingSynEvent raises CInvalidArgException.
        const auto* event = dynamic_cast<const CReducingSynEvent*>(objects[index]);
        EnsureArgument(event != nullptr);
        if (waitAll && !event->IsSignalled())
            return NoneSet;
        if (!waitAll && event->IsSignalled())
            return static_cast<int>(index);
    }
    // For example, with three events: waitAll FALSE and only index 2 set gives 2. waitAll TRUE
    // with all set also gives 2, which is count - 1.
    return waitAll ? static_cast<int>(count) - 1 : NoneSet;
}
} // namespace

CReducingSynProvider::CReducingSynProvider(CAbstractSynEvent* sharedEvent) : m_sharedEvent(sharedEvent)
{
    // Creates the shared event as auto-reset and unsignalled; failure raises CInvalidArgException.
    EnsureArgument(sharedEvent != nullptr && sharedEvent->CreateAutoReset());
}

CReducingSynProvider::~CReducingSynProvider()
{
    if (!m_sharedEvent->Close())
        OutputDebugStringA("CReducingSynProvider: the shared event did not close\n");
}

CAbstractSynEvent* CReducingSynProvider::NewEvent()
{
    auto* event = new CReducingSynEvent();
    event->SetParent(this);
    return event;
}

DWORD CReducingSynProvider::WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll,
                                            DWORD milliseconds)
{
    EnsureArgument(count >= 1 && objects != nullptr);
    const DWORD start = CurrentTickCount();
    int index = CheckFlags(count, objects, waitAll);
    while (index == NoneSet)
    {
        const DWORD remaining = GetRemainingTimeout(start, milliseconds, CurrentTickCount());
        // Sleeps for no longer than one slice, so flag changes are checked again at least once a
        // slice.
        const DWORD result = m_sharedEvent->Wait(std::min(remaining, PollSliceMilliseconds));
        // The wait ends with a time-out only when the slice just waited covered all the remaining
        // time.
        if (result == WAIT_TIMEOUT && remaining <= PollSliceMilliseconds)
            return WAIT_TIMEOUT;
        // Abandoned or failed results from the shared event are passed on unchanged.
        if (result != WAIT_OBJECT_0 && result != WAIT_TIMEOUT)
            return result;
        index = CheckFlags(count, objects, waitAll);
    }
    return WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

DWORD CReducingSynProvider::WaitForSingle(CAbstractSynObject* object, DWORD milliseconds)
{
    // A single object is a wait-all over one entry, so success is WAIT_OBJECT_0.
    return WaitForMultiple(1, &object, TRUE, milliseconds);
}
