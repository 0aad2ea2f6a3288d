// State mix-in with a completion hook.
#pragma once

#include "platform/Object.h"

class CCompletable : public virtual CObject
{
public:
    virtual void Complete() {}
};
