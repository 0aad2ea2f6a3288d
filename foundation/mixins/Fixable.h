// State mix-in: a "fixed" flag; one hook runs when it becomes set, the other when it
// becomes clear, each with the old value.
#pragma once

#include "platform/Object.h"

class CFixable : public virtual CObject
{
public:
    bool IsFixed() const { return m_fixed; }
    void SetFixed(bool fixed)
    {
        const bool old = m_fixed;
        if (old == fixed)
            return;
        m_fixed = fixed;
        if (fixed)
            OnFixed(old);
        else
            OnUnfixed(old);
    }

protected:
    virtual void OnFixed(bool oldValue) { (void)oldValue; }
    virtual void OnUnfixed(bool oldValue) { (void)oldValue; }

private:
    bool m_fixed = false;
};
