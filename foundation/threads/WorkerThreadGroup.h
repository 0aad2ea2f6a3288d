// Threads registered while active, so that a module can stop all of them at once.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "platform/Object.h"

#include <set>

class CBasicWorkerThread;

class CWorkerThreadGroup : public virtual CObject
{
public:
    // Sets the thread's active flag under the group's lock and keeps the set in step;
    // returns the previous flag.
    bool SetMember(CBasicWorkerThread* thread, bool member);
    void StopAll();

private:
    CSynCriticalSection m_lock;
    std::set<CBasicWorkerThread*> m_members;
};

// The group new worker threads join; none unless the host sets one.
extern CWorkerThreadGroup* DefaultWorkerThreadGroup;
