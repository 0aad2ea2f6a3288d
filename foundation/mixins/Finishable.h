// State mix-in: a "finished" flag with a hook that sees the old value on each change.
#pragma once

#include "platform/Object.h"

class CFinishable : public virtual CObject
{
public:
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished)
    {
        const bool old = m_finished;
        if (old == finished)
            return;
        m_finished = finished;
        OnFinishedChanged(old);
    }

protected:
    virtual void OnFinishedChanged(bool oldValue) { (void)oldValue; }

private:
    bool m_finished = false;
};
