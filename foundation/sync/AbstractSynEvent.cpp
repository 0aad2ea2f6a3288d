/*
 * Shortcuts for creating and setting events, built only on the pure virtual Create, Set and Reset.
 */
#include "foundation/sync/AbstractSynEvent.h"

BOOL CAbstractSynEvent::CreateUnsignaled(BOOL manualReset)
{
    return Create(manualReset, FALSE);
}

BOOL CAbstractSynEvent::CreateAutoReset()
{
    return CreateUnsignaled(FALSE);
}

BOOL CAbstractSynEvent::SetState(bool signalled)
{
    return signalled ? Set() : Reset();
}
