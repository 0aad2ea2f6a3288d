// One unit of work, e.g. the module's whole run.
#pragma once

#include "platform/Object.h"

class CPerformable : public virtual CObject
{
public:
    // Does nothing unless a class overrides it.
    virtual void Perform() {}
};
