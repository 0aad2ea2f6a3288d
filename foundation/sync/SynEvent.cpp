/*
 * Each operation checks the handle state first, then calls the matching Win32 event function and
 * returns its result.
 */
#include "foundation/sync/SynEvent.h"

IMPLEMENT_DYNAMIC(CSynEvent, CSynObject)

BOOL CSynEvent::Create(BOOL manualReset, BOOL initialState)
{
    EnsureNotOpen();
    // A failed CreateEventA yields NULL, which Attach turns into FALSE with no handle held.
    return Attach(CreateEventA(nullptr, manualReset, initialState, nullptr));
}

BOOL CSynEvent::Pulse()
{
    EnsureOpen();
    return PulseEvent(GetHandle());
}

BOOL CSynEvent::Reset()
{
    EnsureOpen();
    return ResetEvent(GetHandle());
}

BOOL CSynEvent::Set()
{
    EnsureOpen();
    return SetEvent(GetHandle());
}
