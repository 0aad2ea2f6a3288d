// The signal of a CQueue: a plain event; the queue's contract is one consuming thread.
#pragma once

#include "foundation/sync/SynEvent.h"

class CSingleActorModel : public CSynEvent
{
};
