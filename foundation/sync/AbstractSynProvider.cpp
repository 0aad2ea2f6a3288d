/*
 * Checked forms of the provider's calls: they validate arguments, then hand over to the pure
 * virtual overloads with INFINITE or TRUE filled in. CreateEvent lets NewEvent build the event and
 * Create open it, and passes ownership to the caller only once both have succeeded.
 */
#include "foundation/sync/AbstractSynProvider.h"

#include "foundation/sync/AbstractSynEvent.h"
#include "platform/InvalidArgException.h"

#include <memory>

namespace
{
void EnsureWaitCount(DWORD count)
{
    // Allowed counts are 1 to MAXIMUM_WAIT_OBJECTS; 0 or 65 both raise CInvalidArgException.
    EnsureArgument(count >= 1 && count <= MaximumWaitObjects);
}
}

BOOL CAbstractSynProvider::CreateEvent(BOOL manualReset, BOOL initialState, CAbstractSynEvent** event)
{
    EnsureArgument(event != nullptr);
    *event = nullptr;
    // The unique_ptr deletes the event if Create fails or throws, so nothing leaks on either path.
    std::unique_ptr<CAbstractSynEvent> created(NewEvent());
    EnsureArgument(created != nullptr);
    if (!created->Create(manualReset, initialState))
        return FALSE;
    *event = created.release();
    return TRUE;
}

DWORD CAbstractSynProvider::WaitForMultiple(DWORD count, CAbstractSynObject** objects, BOOL waitAll)
{
    EnsureWaitCount(count);
    return WaitForMultiple(count, objects, waitAll, INFINITE);
}

DWORD CAbstractSynProvider::WaitForAll(DWORD count, CAbstractSynObject** objects)
{
    EnsureWaitCount(count);
    // The count is checked here and again by the three-argument overload.
    return WaitForMultiple(count, objects, TRUE);
}

DWORD CAbstractSynProvider::WaitForSingle(CAbstractSynObject* object)
{
    EnsureArgument(object != nullptr && object->IsOpen());
    return WaitForSingle(object, INFINITE);
}
