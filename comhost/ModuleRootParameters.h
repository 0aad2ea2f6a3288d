// The module root's own setting: "TrapHResult" (LONG), which becomes the process-wide
// HRESULT trap value when loaded. It is never written back and a reset keeps it.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

class CModuleRootParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    static constexpr char TrapHResultValueName[] = "TrapHResult";

    void Reset() override {}
    // Reads with the current trap value as default and stores the result as the trap.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override { (void)store; }
};
