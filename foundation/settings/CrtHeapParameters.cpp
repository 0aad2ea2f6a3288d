/*
 * The constructor sets the defaults through Reset, Load overwrites whichever values read
 * successfully, and Apply does nothing.
 */
#include "foundation/settings/CrtHeapParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "platform/InvalidArgException.h"

CCrtHeapParameters::CCrtHeapParameters()
{
    CCrtHeapParameters::Reset();
}

void CCrtHeapParameters::Reset()
{
    breakAllocation = NoBreakAllocation;
    debugFlags = AllocationTrackingFlag;
}

void CCrtHeapParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    store->ReadLong("BreakAlloc", breakAllocation);
    store->ReadInt("DbgFlag", debugFlags);
}

void CCrtHeapParameters::Apply()
{
}
