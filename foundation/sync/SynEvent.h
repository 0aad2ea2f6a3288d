// An unnamed kernel event with default security.
#pragma once

#include "foundation/sync/AbstractSynEvent.h"
#include "foundation/sync/SynObject.h"

class CSynEvent : public CSynObject, public CAbstractSynEvent
{
    DECLARE_DYNAMIC(CSynEvent)

public:
    // Each of these refuses the wrong open state with CInvalidArgException, then returns the Win32
    // call's own result.
    BOOL Create(BOOL manualReset, BOOL initialState) override;
    BOOL Pulse() override;
    BOOL Reset() override;
    BOOL Set() override;

    using CSynObject::Wait;
};
