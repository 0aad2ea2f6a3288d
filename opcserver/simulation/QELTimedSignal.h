// A signal whose value follows the time: a period in seconds and a phase in degrees.
#pragma once

#include "opcserver/runtime/QELSignal.h"

class CQELTimedSignal : public virtual CQELSignal
{
public:
    // Both must be finite numbers.
    CQELTimedSignal(double period, double phase);

    double GetPeriod() const { return m_period; }
    double GetPhase() const { return m_phase; }

private:
    double m_period;
    double m_phase;
};
