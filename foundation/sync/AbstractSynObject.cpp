/*
 * Waiting and closing helpers built on IsOpen, Close and GetProvider.
 */
#include "foundation/sync/AbstractSynObject.h"

#include "foundation/sync/AbstractSynProvider.h"
#include "platform/InvalidArgException.h"

DWORD CAbstractSynObject::Wait(DWORD milliseconds)
{
    // A closed object, or one without a provider, raises CInvalidArgException.
    EnsureArgument(IsOpen());
    CAbstractSynProvider* provider = GetProvider();
    EnsureArgument(provider != nullptr);
    return provider->WaitForSingle(this, milliseconds);
}

BOOL CAbstractSynObject::CloseIfOpen()
{
    // An object that is already closed counts as closed successfully.
    return IsOpen() ? Close() : TRUE;
}
