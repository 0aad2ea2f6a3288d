// Threading model of objects called on any thread of the multithreaded apartment:
// interlocked reference counts and a real critical section.
#pragma once

#include "platform/ComCriticalSection.h"

#include <windows.h>

class CComMultiThreadModel
{
public:
    using CriticalSection = CComCriticalSection;

    static LONG Increment(LONG* value) noexcept { return InterlockedIncrement(value); }
    static LONG Decrement(LONG* value) noexcept { return InterlockedDecrement(value); }
    // The value before; exchange is stored only when it equalled comparand.
    static LONG CompareExchange(LONG* value, LONG exchange, LONG comparand) noexcept
    {
        return InterlockedCompareExchange(value, exchange, comparand);
    }
};
