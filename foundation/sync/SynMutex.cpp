/*
 * Creates or releases a kernel mutex through the handle that CSynObject holds; both return the
 * Win32 result.
 */
#include "foundation/sync/SynMutex.h"

IMPLEMENT_DYNAMIC(CSynMutex, CSynObject)

BOOL CSynMutex::Create(BOOL initialOwner, LPCSTR name)
{
    EnsureNotOpen();
    return Attach(CreateMutexA(nullptr, initialOwner, name));
}

BOOL CSynMutex::Release()
{
    EnsureOpen();
    return ReleaseMutex(GetHandle());
}
