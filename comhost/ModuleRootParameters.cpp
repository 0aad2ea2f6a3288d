/*
 * Loads the trap setting; the current trap is the read's default, so a missing value keeps it.
 */
#include "comhost/ModuleRootParameters.h"

#include "foundation/settings/AbstractRegistry.h"
#include "foundation/com/HResultTrap.h"
#include "platform/InvalidArgException.h"

void CModuleRootParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    LONG trap = GetTrapHResult();
    store->ReadLong(TrapHResultValueName, trap);
    SetTrapHResult(trap);
}
