// Brings an object's settings back to their defaults.
#pragma once

#include "platform/Object.h"

class CResetable : public virtual CObject
{
public:
    // Does nothing unless a class overrides it.
    virtual void Reset() {}
};
