// A base whose instances register themselves with the process-wide CObjectTracker
// for their lifetime.
#pragma once

#include "platform/Object.h"

class CObjectPlus : public virtual CObject
{
public:
    CObjectPlus();
    CObjectPlus(const CObjectPlus& other);
    CObjectPlus& operator=(const CObjectPlus&) = default;
    ~CObjectPlus() override;
};
