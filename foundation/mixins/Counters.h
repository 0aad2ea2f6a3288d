// Object counters of one kind: alive now, created in all, and the peak of alive.
// Plain, not atomic: one set of counters is shared only by objects of one thread.
#pragma once

#include "platform/Object.h"

class CCounters : public CObject
{
public:
    CCounters() = default;
    CCounters(const CCounters&) = default;
    CCounters& operator=(const CCounters&) = default;

    int alive = 0;
    int created = 0;
    int peak = 0;
};
