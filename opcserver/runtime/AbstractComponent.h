// What the nodes and the channels need of the component they belong to: its channels by
// name, the cache channel, the component clock, the routing of finished requests back
// to their groups, the value providers of simulated leaves and the leaf totals over all
// channels. The component implements it.
#pragma once

#include "platform/Object.h"

#include <windows.h>

// The system headers make GetCurrentTime a macro for the tick count.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

class CAbstractChannel;
class CAbstractDeviceChannel;
class CIOResponse;
class CQELDeviceChannel;
class CQELLeaf;
class CQELSignal;

class CAbstractComponent : public virtual CObject
{
public:
    // Exact, case-sensitive lookup in the component's channel map.
    virtual bool LookupChannel(LPCSTR name, CAbstractDeviceChannel*& channel) = 0;
    // The "$$Cache" channel; NULL until the channels were created.
    virtual CAbstractChannel* GetCacheChannel() = 0;
    // The component clock: the current UTC system time plus the configured adjustment.
    virtual FILETIME GetCurrentTime() = 0;

    // Hands a finished request's response to its group (DeliverResponseToGroup): a
    // group that is gone drops it silently; a group of another component raises
    // CInvalidArgException. Runs on the channels' IO threads.
    virtual void DeliverResponse(const CIOResponse& response) = 0;
    // The value provider of a simulated leaf: the signal the leaf names, else the
    // leaf's own provider; false when there is none.
    virtual bool FindValueProvider(CQELLeaf* leaf, CQELSignal*& provider) = 0;
    // A channel's active-leaf or scanned-leaf count changed from oldCount to its current
    // value; the component keeps the totals. Called under the channel's lock.
    virtual void OnChannelActiveCountChanged(CQELDeviceChannel* channel, int oldCount) = 0;
    virtual void OnChannelScannedCountChanged(CQELDeviceChannel* channel, int oldCount) = 0;
};
