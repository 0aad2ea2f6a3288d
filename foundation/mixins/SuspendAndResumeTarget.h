// Something that is either suspended or not, with a hook on each real change.
#pragma once

#include "foundation/mixins/Resumable.h"
#include "foundation/mixins/Suspendable.h"

class CSuspendAndResumeTarget : public CSuspendable, public CResumable
{
public:
    void Suspend() override
    {
        if (m_suspended)
            return;
        m_suspended = true;
        OnSuspendedChanged(false);
    }
    void Resume() override
    {
        if (!m_suspended)
            return;
        m_suspended = false;
        OnSuspendedChanged(true);
    }
    bool IsSuspended() const { return m_suspended; }

protected:
    virtual void OnSuspendedChanged(bool previous) { (void)previous; }

private:
    bool m_suspended = false;
};
