// An event that can be created, set, reset and pulsed.
#pragma once

#include "foundation/sync/AbstractSynObject.h"

class CAbstractSynEvent : public virtual CAbstractSynObject, public virtual CObject
{
public:
    virtual BOOL Create(BOOL manualReset, BOOL initialState) = 0;
    virtual BOOL Pulse() = 0;
    virtual BOOL Reset() = 0;
    virtual BOOL Set() = 0;

    BOOL CreateUnsignaled(BOOL manualReset);
    BOOL CreateAutoReset();
    BOOL SetState(bool signalled);
};
