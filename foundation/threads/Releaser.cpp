/*
 * Add queues pointers from any thread; each worker pass pops at most one pointer and releases it
 * there.
 */
#include "foundation/threads/Releaser.h"

#include "foundation/threads/DefaultWaitTimeout.h"

CReleaser::CReleaser() : m_queue(UnboundedQueueCapacity)
{
}

CReleaser::~CReleaser()
{
    Stop();
}

bool CReleaser::Add(IUnknown* pointer)
{
    EnsureArgument(pointer != nullptr);
    return m_queue.Push(pointer);
}

void CReleaser::OnThreadStart()
{
    CWorkerThread::OnThreadStart();
}

void CReleaser::DoWork()
{
    IUnknown* pointer = nullptr;
    // A time-out just ends the pass, letting the loop notice a stop.
    if (!m_queue.Pop(DefaultWaitTimeout, pointer))
        return;
    EnsureArgument(pointer != nullptr);
    pointer->Release();
}
