// An unnamed kernel semaphore.
#pragma once

#include "foundation/sync/SynObject.h"

class CSynSemaphore : public CSynObject
{
    DECLARE_DYNAMIC(CSynSemaphore)

public:
    // Starts with a count of 0.
    BOOL Create(LONG maximumCount);
    BOOL Create(LONG initialCount, LONG maximumCount);
    BOOL Release(LONG count);
};
