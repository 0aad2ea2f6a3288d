// What a group needs of the server object that owns it: the hand-over of IO responses
// to the server's IO-completion thread, renaming within the server's group names, the
// server's IOPCServer for cloning (never revived once its last reference has gone), and
// the scheduling of its callbacks on the server's periodic-callback thread. The server
// object implements it; tests put a fake in its place.
#pragma once

#include "platform/ComPtr.h"
#include "platform/Object.h"

#include "idl/OpcDa.h"

#include <windows.h>

class CIOResponse;
class CQELGroup;

class CAbstractGroupServer : public virtual CObject
{
public:
    // Queues a copy for the IO-completion thread; called with the group-handle map's
    // lock held, so it takes no lock but the response queue's.
    virtual void PostResponse(const CIOResponse& response) = 0;
    // Moves the group's entry in the server's name map; false when another group of the
    // server has the new name. The group takes the new name itself on success.
    virtual bool RenameGroup(LPCSTR oldName, LPCSTR newName) = 0;
    // The server's IOPCServer with a new reference; false, and no reference, once the
    // server's reference count has reached 0 (its final release may be under way).
    virtual bool TryReferenceOPCServer(CComPtr<IOPCServer>& server) = 0;
    // The group's update or keep-alive due time changed; called under the group's lock.
    virtual void OnGroupUpdateDueChanged(CQELGroup* group) = 0;
    virtual void OnGroupKeepAliveDueChanged(CQELGroup* group) = 0;
    // The component-clock time of the last data-change callback, for the status.
    virtual void SetStatusLastUpdateTime(const FILETIME& time) = 0;
};
