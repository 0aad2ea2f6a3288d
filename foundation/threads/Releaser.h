// Releases COM interface pointers on its own thread (in the multithreaded apartment),
// so a caller can hand one off without releasing it where it stands. The owner stops
// the thread before destroying it; pointers still queued then are not released.
#pragma once

#include "foundation/threads/Queue.h"
#include "foundation/threads/WorkerThread.h"

#include <unknwn.h>

class CReleaser : public virtual CWorkerThread
{
public:
    CReleaser();
    // Stops a thread the owner left running, so it never pops from a destroyed queue.
    ~CReleaser() override;

    // False when the queue is full; the pointer then stays the caller's.
    bool Add(IUnknown* pointer);

protected:
    void OnThreadStart() override;
    void DoWork() override;

private:
    CQueue<IUnknown*, IUnknown*, CSingleActorModel> m_queue;
};
