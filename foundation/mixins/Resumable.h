// State mix-in with a resume hook.
#pragma once

#include "platform/Object.h"

class CResumable : public virtual CObject
{
public:
    virtual void Resume() {}
};
