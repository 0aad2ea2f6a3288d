// Counts its object into a CCounters for as long as the object lives.
#pragma once

#include "foundation/mixins/Counters.h"
#include "platform/InvalidArgException.h"

#include <windows.h>

#include <algorithm>

// The constructor, copy and destructor keep created, alive and peak in step for one CCounters.
class CCounted : public virtual CObject
{
public:
    explicit CCounted(CCounters* counters) : m_counters(counters)
    {
        // Counts the object in; peak follows alive upward only: with alive 2 and peak 3 it becomes
        // alive 3 and peak 3, and then alive 4 and peak 4.
        EnsureArgument(counters != nullptr && counters->created >= 0 && counters->alive >= 0 &&
                       counters->peak >= 0);
        ++counters->created;
        ++counters->alive;
        counters->peak = std::max(counters->peak, counters->alive);
    }
    // A copy is a new object in the same counters.
    CCounted(const CCounted& other) : CCounted(other.m_counters) {}
    CCounted& operator=(const CCounted&) = delete;
    ~CCounted() override
    {
        // Never lets alive drop below 0.
        if (m_counters->alive > 0)
            --m_counters->alive;
        else
            OutputDebugStringA("CCounted: alive count already 0\n");
    }

private:
    CCounters* m_counters;
};
