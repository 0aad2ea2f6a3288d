// The module's process-wide settings of the local-server run:
//   "IdleTimeToShutdown" (DWORD, ms): idle time before the process ends after the last
//     client left; 0 ends at once without a monitor thread;
//   "SleepPauseToFinish" (DWORD, ms): pause after the message loop, before COM goes.
// The values are process-wide (any thread may read them); the defaults hold from
// process start, and construction and Reset set them again.
#pragma once

#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Resetable.h"

class CModuleParameters : public virtual CResetable, public virtual CRegistrable
{
public:
    static constexpr DWORD DefaultIdleTimeToShutdown = 5000;
    static constexpr DWORD DefaultSleepPauseToFinish = 1000;
    static constexpr char IdleTimeToShutdownValueName[] = "IdleTimeToShutdown";
    static constexpr char SleepPauseToFinishValueName[] = "SleepPauseToFinish";

    CModuleParameters() { CModuleParameters::Reset(); }

    void Reset() override;
    // A missing value keeps the current one.
    void Load(CAbstractRegistry* store) override;
    void Save(CAbstractRegistry* store) override;

    static DWORD GetIdleTimeToShutdown();
    static void SetIdleTimeToShutdown(DWORD milliseconds);
    static DWORD GetSleepPauseToFinish();
    static void SetSleepPauseToFinish(DWORD milliseconds);
};
