/*
 * Turns abstract objects into open CSynObjects and waits on their kernel handles with the plain
 * Win32 wait calls, returning the raw results; a NULL, closed or foreign object raises
 * CInvalidArgException before any wait starts.
 */
#include "foundation/sync/SynProvider.h"

#include "foundation/sync/SynEvent.h"
#include "platform/InvalidArgException.h"

namespace
{
// Checks in two steps: first NULL and closed objects, then objects that are not CSynObjects at
// all.
CSynObject& ToOpenSynObject(CAbstractSynObject* object)
{
    EnsureArgument(object != nullptr && object->IsOpen());
    CSynObject* synObject = dynamic_cast<CSynObject*>(object);
    EnsureArgument(synObject != nullptr);
    return *synObject;
}
}

CSynProvider& CSynProvider::GetInstance()
{
    // Never destroyed: static objects may still wait while the process shuts down.
    static CSynProvider* const instance = new CSynProvider();
    return *instance;
}

CAbstractSynEvent* CSynProvider::NewEvent()
{
    return new CSynEvent();
}

DWORD CSynProvider::WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll,
                                    DWORD milliseconds)
{
    // The count must fit the stack array below; e.g. 0 or MaximumWaitObjects + 1 is refused before
    // any handle is read.
    EnsureArgument(count >= 1 && count <= MaximumWaitObjects && objects != nullptr);
    HANDLE handles[MaximumWaitObjects];
    for (DWORD index = 0; index < count; ++index)
        handles[index] = ToOpenSynObject(objects[index]).GetHandle();
    return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

DWORD CSynProvider::WaitForSingle(CAbstractSynObject* object, DWORD milliseconds)
{
    return WaitForSingleObject(ToOpenSynObject(object).GetHandle(), milliseconds);
}
