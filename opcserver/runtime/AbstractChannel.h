// What a leaf needs of every channel, the cache channel included: a queue to post its
// requests to. The channel base implements it.
#pragma once

#include "platform/Object.h"

class CIORequest;

class CAbstractChannel : public virtual CObject
{
public:
    // Queues a copy of the request and wakes the channel's IO thread; a refused push
    // raises CInvalidArgException.
    virtual void PostRequest(CIORequest& request) = 0;
};
