// Decides when a repeated operation (polling a device ...) is suspended after failures
// and when it resumes. Every attempt is bracketed by BeginAttempt and EndAttempt; while
// suspended, BeginAttempt counts a skipped attempt and answers false. One thread drives
// a rule; it has no lock.
#pragma once

#include "foundation/mixins/RefCountable.h"
#include "foundation/mixins/SuspendAndResumeTarget.h"

class CAbstractSuspensionRule : public CSuspendAndResumeTarget, public CRefCountable<1>
{
public:
    // false: do not attempt now. A second BeginAttempt before EndAttempt raises
    // CInvalidArgException.
    bool BeginAttempt()
    {
        EnsureArgument(!m_attemptOpen);
        if (IsSuspended())
        {
            OnSkippedAttempt();
            return false;
        }
        m_attemptOpen = true;
        return true;
    }
    // Requires an open attempt and a rule that is not suspended.
    void EndAttempt(bool succeeded)
    {
        EnsureArgument(m_attemptOpen && !IsSuspended());
        if (succeeded)
            OnSucceededAttempt();
        else
            OnFailedAttempt();
        m_attemptOpen = false;
    }

protected:
    virtual void OnSkippedAttempt() = 0;
    virtual void OnFailedAttempt() = 0;
    virtual void OnSucceededAttempt() = 0;

private:
    bool m_attemptOpen = false;
};
