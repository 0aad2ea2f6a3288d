/*
 * Counts consecutive failed attempts while not suspended and skipped attempts while suspended,
 * calling Suspend or Resume once a count reaches its threshold. A success clears the failures, and
 * OnSuspendedChanged clears the failures when previous is true and the skips otherwise.
 */
#include "foundation/mixins/SimpleSuspensionRule.h"

namespace
{
// Saturates at Never, so a count cannot wrap back to 0.
void CountUp(DWORD& count)
{
    if (count != CSimpleSuspensionRuleParameters::Never)
        ++count;
}

bool Reached(DWORD count, DWORD threshold)
{
    return threshold != CSimpleSuspensionRuleParameters::Never && count >= threshold;
}
} // namespace

void CSimpleSuspensionRule::OnSkippedAttempt()
{
    EnsureArgument(IsSuspended());
    CountUp(m_skipped);
    if (Reached(m_skipped, resumeAfter))
        Resume();
}

void CSimpleSuspensionRule::OnFailedAttempt()
{
    EnsureArgument(!IsSuspended());
    CountUp(m_failures);
    if (Reached(m_failures, suspendAfter))
        Suspend();
}

void CSimpleSuspensionRule::OnSucceededAttempt()
{
    EnsureArgument(!IsSuspended());
    m_failures = 0;
}

void CSimpleSuspensionRule::OnSuspendedChanged(bool previous)
{
    if (previous)
        m_failures = 0;
    else
        m_skipped = 0;
}
