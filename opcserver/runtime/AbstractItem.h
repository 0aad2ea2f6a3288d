// What a leaf and the channels need of an OPC item: the update period it asks its leaf
// to be scanned at, the group it belongs to and its last value. The item implements
// it; tests put fakes of it into the process-wide item-handle map.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractGroup;
class CVTQ;

class CAbstractItem : public virtual CObject
{
public:
    // The group's update rate in ms while the item is active, 0xFFFFFFFF while it is not;
    // never 0.
    virtual DWORD GetUpdatePeriod() const = 0;
    // The owning group; NULL when the item is in none.
    virtual CAbstractGroup* GetGroup() const = 0;
    // Under the item's lock: copies the item's last value and last error. The item's
    // changed flag stays as it is, so a cache read never swallows a data change that
    // the group's next callback must still send.
    virtual void CopyLastValue(CVTQ& vtq, HRESULT& result) = 0;
};
