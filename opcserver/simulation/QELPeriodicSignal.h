// A signal that repeats every period: a read places the component clock within the
// period as a fraction x in [0, 1), shifted back by the phase, and the kind computes
// its value from x. Stateless, so it needs no lock.
#pragma once

#include "opcserver/simulation/QELTimedSignal.h"

class CQELPeriodicSignal : public CQELTimedSignal
{
public:
    // The period must not be 0.
    CQELPeriodicSignal(double period, double phase);

    // Good, stamped with the component clock, S_OK; then the kind's value.
    void Read(CVTQ& vtq, HRESULT& result) override;
    // Where the time lies in its period; the time is a FILETIME.
    double PhaseFractionAt(const FILETIME& time) const;

    virtual void ComputeValue(double x, CVTQ& vtq, HRESULT& result) = 0;
};
