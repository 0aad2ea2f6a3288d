// When a scheduled task is due: on a relative schedule (a delay after its first arming,
// then every interval, on the 64-bit tick clock) or on an absolute one (a grid of UTC
// FILETIMEs: an origin plus multiples of a period, following the wall clock).
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CScheduleTaskParameters : public virtual CObject
{
public:
    // The interval of a task that runs once.
    static constexpr DWORD RunOnce = 0xFFFFFFFF;

    CScheduleTaskParameters() = default;
    // A relative schedule: first due after delay ms, then every interval ms (RunOnce:
    // once). An interval of 0 raises CInvalidArgException when the task is scheduled.
    CScheduleTaskParameters(DWORD delay, DWORD interval);
    CScheduleTaskParameters(const CScheduleTaskParameters& other);
    // Copies every field; a changed delay calls OnDelayChanged.
    CScheduleTaskParameters& operator=(const CScheduleTaskParameters& other);

    // An absolute schedule on the grid origin + k * period (100-ns units, > 0).
    static CScheduleTaskParameters Absolute(const FILETIME& origin, ULONGLONG period);

    virtual void OnDelayChanged(DWORD previousDelay) { (void)previousDelay; }
    // The next grid point strictly after now (also when the origin lies after now).
    virtual FILETIME NextAbsoluteDue(const FILETIME& now) const;
    // The due time in ms after the first arming for a task re-armed elapsed ms after
    // it: the next point of delay + k * interval strictly after elapsed, or the delay
    // while that has not been reached (and always for a task that runs once).
    virtual ULONGLONG NextRelativeDue(ULONGLONG elapsed) const;

    bool IsRepeating() const { return absolute || (relative && interval != RunOnce); }

    bool absolute = false;
    bool relative = false;
    DWORD interval = RunOnce;
    ULONGLONG period = 0;
    FILETIME origin{};
    DWORD delay = 0;
};
