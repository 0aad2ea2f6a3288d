/*
 * Forwards group lookups to the process-wide group-handle map with no ownership check, so any
 * registered group is found.
 */
#include "opcserver/runtime/AbstractServer.h"

#include "opcserver/runtime/AbstractGroup.h"
#include "opcserver/runtime/ProcessHandleMaps.h"

bool CAbstractServer::LockGroup(DWORD groupHandle, CAbstractGroup*& group)
{
    return GetGroupHandleMap().LockObject(groupHandle, group);
}

void CAbstractServer::UnlockGroup(CAbstractGroup*& group)
{
    GetGroupHandleMap().UnlockObject(group);
}
