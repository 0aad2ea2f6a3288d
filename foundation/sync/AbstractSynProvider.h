// Makes events and waits on synchronisation objects. Waits return the raw Win32
// results: 0 (+ index), 0x80 abandoned, 0x102 time-out, 0xFFFFFFFF failed.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractSynEvent;
class CAbstractSynObject;

// The Win32 limit of one multiple wait.
inline constexpr DWORD MaximumWaitObjects = MAXIMUM_WAIT_OBJECTS;

class CAbstractSynProvider : public virtual CObject
{
public:
    virtual CAbstractSynEvent* NewEvent() = 0;
    virtual DWORD WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll,
                                  DWORD milliseconds) = 0;
    virtual DWORD WaitForSingle(CAbstractSynObject* object, DWORD milliseconds) = 0;

    // On success *event receives a created event that the caller deletes; on failure
    // it receives NULL and the result is FALSE.
    BOOL CreateEvent(BOOL manualReset, BOOL initialState, CAbstractSynEvent** event);
    DWORD WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll);
    DWORD WaitForAll(DWORD count, CAbstractSynObject** objects);
    DWORD WaitForSingle(CAbstractSynObject* object);
};
