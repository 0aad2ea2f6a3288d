// What the channels need of an OPC group: its server handle, the component of the
// server that registered it, the hand-over of responses to its server, and the lookup
// of its own items in the process-wide item-handle map. The group implements it; tests
// put fakes of it into the process-wide group-handle map.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractComponent;
class CAbstractItem;
class CIOResponse;

class CAbstractGroup : public virtual CObject
{
public:
    // The key of the group in the group-handle map.
    virtual DWORD GetServerHandle() const = 0;
    // The component of the server that registered the group.
    virtual CAbstractComponent* GetGroupComponent() const = 0;
    // Pushes a copy of the response onto the owning server's response queue, which
    // wakes its IO-completion thread. The response's group handle must be this group's
    // server handle (else CInvalidArgException). The channels call it with the
    // group-handle map's lock held.
    virtual void QueueResponse(const CIOResponse& response) = 0;

    // Handle 0 answers false without locking. Otherwise the item-handle map's lock is
    // entered and the item looked up: found and owned by this group -> true with the
    // lock still held (UnlockItem releases it); else the lock is left, false.
    bool LockItem(DWORD itemHandle, CAbstractItem*& item);
    // Leaves the lock a successful LockItem left held and clears the pointer, which
    // must not be NULL.
    void UnlockItem(CAbstractItem*& item);
};
