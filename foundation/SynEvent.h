// An unnamed kernel event with default security.
#pragma once

#include "foundation/AbstractSynEvent.h"
#include "foundation/SynObject.h"

// Joins the kernel-object waiting of CSynObject with the event operations.
class CSynEvent : public CSynObject, public CAbstractSynEvent
{
    DECLARE_DYNAMIC(CSynEvent)

public:
    // manualReset chooses whether the event stays signalled until Reset.
    BOOL Create(BOOL manualReset, BOOL initialState) override;
    BOOL Pulse() override;
    BOOL Reset() override;
    BOOL Set() override;

    using CSynObject::Wait;
};
