// Suspends after a number of consecutive failed attempts and resumes after a number of
// skipped ones; Never (0xFFFFFFFF) turns either off. Counts stop at 0xFFFFFFFF.
#pragma once

#include "foundation/mixins/AbstractSuspensionRule.h"

#include <windows.h>

class CSimpleSuspensionRuleParameters : public virtual CObject
{
public:
    static constexpr DWORD Never = 0xFFFFFFFF;

    DWORD resumeAfter = Never;
    DWORD suspendAfter = 1;
};

class CSimpleSuspensionRule : public CAbstractSuspensionRule, public CSimpleSuspensionRuleParameters
{
public:
    DWORD GetSkippedCount() const { return m_skipped; }
    DWORD GetFailureCount() const { return m_failures; }

protected:
    void OnSkippedAttempt() override;
    void OnFailedAttempt() override;
    void OnSucceededAttempt() override;
    void OnSuspendedChanged(bool previous) override;

private:
    DWORD m_skipped = 0;
    DWORD m_failures = 0;
};
