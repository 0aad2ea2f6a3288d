// A task of a CScheduler: its schedule, the object it runs and where it is queued.
#pragma once

#include "foundation/mixins/Runnable.h"
#include "foundation/threads/ScheduleTaskParameters.h"

#include <climits>

class CScheduleTask : public virtual CScheduleTaskParameters, public virtual CObject
{
public:
    // A start or due tick that is not set.
    static constexpr LONGLONG NoTick = LLONG_MAX;
    // A due time that is not set.
    static constexpr ULONGLONG NoDueTime = 0xFFFFFFFFFFFFFFFFull;

    CRunnable* GetTarget() const { return m_target; }
    LONGLONG GetStartTick() const { return m_startTick; }
    LONGLONG GetDueTick() const { return m_dueTick; }
    ULONGLONG GetDueTime() const { return m_dueTime; }

private:
    friend class CScheduler;

    CRunnable* m_target = nullptr;
    LONGLONG m_startTick = NoTick;
    LONGLONG m_dueTick = NoTick;
    ULONGLONG m_dueTime = NoDueTime;
};
