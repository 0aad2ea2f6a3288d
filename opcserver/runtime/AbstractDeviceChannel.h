// What a leaf and its scan-schedule entry need of the device channel they are connected
// to. The device channel implements it; each call only queues work or notes a time, so a
// leaf may make it while holding its own lock.
#pragma once

#include "opcserver/runtime/AbstractChannel.h"

#include <windows.h>

class CQELLeaf;
class CQELTag;

class CAbstractDeviceChannel : public virtual CAbstractChannel
{
public:
    // The leaf's first item arrived: schedule it without a rate.
    virtual void ActivateLeaf(CQELLeaf* leaf) = 0;
    // The leaf's scan period changed: schedule it at CQELLeaf::GetScanPeriod.
    virtual void UpdateLeafRate(CQELLeaf* leaf) = 0;
    // The leaf's last item went: drop its schedule entry.
    virtual void DeactivateLeaf(CQELLeaf* leaf) = 0;
    // An entry's next due time changed from previousDue; called under the channel lock.
    virtual void OnTagDueChanged(CQELTag* tag, LONGLONG previousDue) = 0;
};
