// A record of a state and two counts linked to a parent record: each update applies to
// the record and then to every ancestor, atomically per field (not across the chain).
// The chain ends in NULL; records do not own their parents.
#pragma once

#include <windows.h>

struct CounterChainNode
{
    volatile LONG state = 0;
    volatile LONG firstCount = 0;
    volatile LONG secondCount = 0;
    CounterChainNode* parent = nullptr;

    void Init();
    void SetAll(LONG value);
    void IncrementFirstCount();
    void IncrementSecondCount();
};
