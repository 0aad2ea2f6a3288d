// What the component and the channels need of an OPC server object. The lookups of
// groups in the process-wide group-handle map are static; the rest the server object
// implements, so tests can register fakes with the component.
#pragma once

#include "platform/Object.h"

#include <ocidl.h>
#include <windows.h>

class CAbstractGroup;

class CAbstractServer : public virtual CObject
{
public:
    // Handle 0 answers false without locking. Otherwise the group-handle map's lock is
    // entered and the group looked up: found -> true with the lock still held
    // (UnlockGroup releases it); not found -> the lock is left, false.
    static bool LockGroup(DWORD groupHandle, CAbstractGroup*& group);
    // Leaves the lock a successful LockGroup left held and clears the pointer, which
    // must not be NULL.
    static void UnlockGroup(CAbstractGroup*& group);

    // The component's group default, copied in when the server registers with it.
    virtual void SetSyncTransactionTimeout(DWORD milliseconds) = 0;
    // A snapshot of the connections of the server's IOPCShutdown point, taken under the
    // server's own lock so the caller can call the sinks after it released its locks.
    // S_FALSE with *connections NULL when the server is already in its final release:
    // the snapshot never revives a server that is going.
    virtual HRESULT GetShutdownConnections(IEnumConnections** connections) = 0;
    // Cuts the server's clients off (CoDisconnectObject on its IOPCServer).
    virtual void DisconnectClients() = 0;
    // Waits until no call runs in the server object (a final release under way counts
    // as one); false when the time ran out first.
    virtual bool WaitForCallsToEnd(DWORD milliseconds) = 0;
    // Destroys the server object whatever its reference count; its final release removes
    // its groups and unregisters it from the component.
    virtual void Destroy() = 0;
};
