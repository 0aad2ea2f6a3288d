// Settings of the run-time library's debug heap. Kept for completeness: this run time
// has no debug heap, so applying them changes nothing.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractRegistry;

class CCrtHeapParameters : public CObject
{
public:
    static constexpr LONG NoBreakAllocation = -1;
    static constexpr int AllocationTrackingFlag = 1;

    CCrtHeapParameters();

    virtual void Reset();
    // Reads "BreakAlloc" and "DbgFlag"; a missing value or one of another type keeps
    // the field. The store must not be NULL.
    virtual void Load(CAbstractRegistry* store);
    virtual void Apply();

    LONG breakAllocation;
    int debugFlags;
};
