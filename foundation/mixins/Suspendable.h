// State mix-in with a suspend hook.
#pragma once

#include "platform/Object.h"

class CSuspendable : public virtual CObject
{
public:
    virtual void Suspend() {}
};
