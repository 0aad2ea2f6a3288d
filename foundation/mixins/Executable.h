// State mix-in with an execution hook.
#pragma once

#include "platform/Object.h"

class CExecutable : public virtual CObject
{
public:
    virtual void Execute() {}
};
