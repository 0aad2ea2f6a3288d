// What a leaf needs of the component it is attached to: its channels by name, the
// cache channel and the component clock. The component implements it.
#pragma once

#include "platform/Object.h"

#include <windows.h>

// The system headers make GetCurrentTime a macro for the tick count.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

class CAbstractChannel;
class CAbstractDeviceChannel;

class CAbstractComponent : public virtual CObject
{
public:
    // Exact, case-sensitive lookup in the component's channel map.
    virtual bool LookupChannel(LPCSTR name, CAbstractDeviceChannel*& channel) = 0;
    // The "$$Cache" channel; NULL until the channels were created.
    virtual CAbstractChannel* GetCacheChannel() = 0;
    // The component clock: the current UTC system time plus the configured adjustment.
    virtual FILETIME GetCurrentTime() = 0;
};
