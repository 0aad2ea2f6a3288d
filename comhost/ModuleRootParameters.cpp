#include "comhost/ModuleRootParameters.h"

#include "foundation/AbstractRegistry.h"
#include "foundation/HResultTrap.h"
#include "platform/InvalidArgException.h"

void CModuleRootParameters::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    LONG trap = GetTrapHResult();
    store->ReadLong(TrapHResultValueName, trap);
    SetTrapHResult(trap);
}
