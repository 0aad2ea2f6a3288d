// A thread object that can be started and stopped.
#pragma once

#include "platform/Object.h"

class CAbstractWorkerThread : public virtual CObject
{
public:
    virtual void RequestStop() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
};
