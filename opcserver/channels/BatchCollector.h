// How a channel thread's cycle takes a batch from its queue: it notes the tick count
// when the cycle starts, waits up to the general wait for the first entry, then up to
// batchWait for each further one, and stops collecting once batchWindow ms have passed
// since the cycle started (as the 32-bit tick count sees it, across its wrap). So an
// entry that arrives late in the long wait is taken alone, and what was queued
// meanwhile forms the next batch.
#pragma once

#include "foundation/threads/DefaultWaitTimeout.h"
#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"

#include <windows.h>

template <class Item, class Queue, class Take>
void CollectBatch(Queue& queue, DWORD batchWait, DWORD batchWindow, Take take)
{
    CTimeSource& time = CTimeSource::GetInstance();
    const DWORD start = time.ReadTickCount();
    DWORD wait = DefaultWaitTimeout;
    Item item;
    while (queue.Pop(wait, item))
    {
        take(item);
        if (IsTimeoutElapsed(start, batchWindow, time.ReadTickCount()))
            break;
        wait = batchWait;
    }
}
