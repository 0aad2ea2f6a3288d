/*
 * Creates and releases an unnamed kernel semaphore; the one-argument Create starts at a count of
 * 0, so waits block until the first Release.
 */
#include "foundation/sync/SynSemaphore.h"

IMPLEMENT_DYNAMIC(CSynSemaphore, CSynObject)

BOOL CSynSemaphore::Create(LONG maximumCount)
{
    return Create(0, maximumCount);
}

BOOL CSynSemaphore::Create(LONG initialCount, LONG maximumCount)
{
    EnsureNotOpen();
    return Attach(CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr));
}

BOOL CSynSemaphore::Release(LONG count)
{
    EnsureOpen();
    // Adds count to the semaphore; the previous count is not asked for.
    return ReleaseSemaphore(GetHandle(), count, nullptr);
}
