// An unnamed auto-reset (synchronisation) waitable timer that fires once per Set.
#pragma once

#include "foundation/sync/SynObject.h"

class CSynWaitableTimer : public CSynObject
{
    DECLARE_DYNAMIC(CSynWaitableTimer)

public:
    BOOL Create();
    // dueTime in the API's form: positive = absolute UTC FILETIME, negative = relative
    // in 100-ns units.
    BOOL Set(LONGLONG dueTime);
    BOOL Cancel();
};
