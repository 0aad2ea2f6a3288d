/*
 * Updates that walk from a record up through its parent links to NULL.
 */
#include "foundation/sync/CounterChainNode.h"

void CounterChainNode::Init()
{
    state = 0;
    firstCount = 0;
    secondCount = 0;
    parent = nullptr;
}

void CounterChainNode::SetAll(LONG value)
{
    // Each field is exchanged atomically, but another thread can see this record changed before
    // its ancestors are.
    for (CounterChainNode* node = this; node != nullptr; node = node->parent)
        InterlockedExchange(&node->state, value);
}

void CounterChainNode::IncrementFirstCount()
{
    for (CounterChainNode* node = this; node != nullptr; node = node->parent)
        InterlockedIncrement(&node->firstCount);
}

void CounterChainNode::IncrementSecondCount()
{
    for (CounterChainNode* node = this; node != nullptr; node = node->parent)
        InterlockedIncrement(&node->secondCount);
}
