// State mix-in with a run hook.
#pragma once

#include "platform/Object.h"

class CRunnable : public virtual CObject
{
public:
    virtual void Run() {}
};
