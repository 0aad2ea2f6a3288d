/*
 * Keeps the set of member threads in step with each thread's active flag under one lock, and stops
 * the members from a copy of the set.
 */
#include "foundation/threads/WorkerThreadGroup.h"

#include "foundation/threads/BasicWorkerThread.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "platform/InvalidArgException.h"

#include <vector>

CWorkerThreadGroup* DefaultWorkerThreadGroup = nullptr;

bool CWorkerThreadGroup::SetMember(CBasicWorkerThread* thread, bool member)
{
    EnsureArgument(thread != nullptr);
    CSynCriticalSectionLock lock(&m_lock);
    // Only a change of the flag touches the set, so joining twice adds the thread once; clearing a
    // set flag for a thread not in the set raises CInvalidArgException.
    const bool previous = thread->m_active.exchange(member ? 1 : 0) != 0;
    if (previous != member)
    {
        if (member)
            m_members.insert(thread);
        else
            EnsureArgument(m_members.erase(thread) == 1);
    }
    return previous;
}

void CWorkerThreadGroup::StopAll()
{
    std::vector<CBasicWorkerThread*> members;
    {
        CSynCriticalSectionLock lock(&m_lock);
        // Stop runs on the copy after the lock is released, so the set may change while its
        // members stop.
        members.assign(m_members.begin(), m_members.end());
    }
    for (CBasicWorkerThread* thread : members)
        thread->Stop();
}
