// A saw-tooth ramp: amplitude × x + offset, rising over each period.
#pragma once

#include "opcserver/simulation/QELPeriodicSignal.h"
#include "opcserver/simulation/QELScaledSignal.h"

class CQELRampSignal : public CQELScaledSignal, public CQELPeriodicSignal
{
public:
    // Named "Ramp(amplitude,offset,period,phase)".
    CQELRampSignal(double amplitude, double offset, double period, double phase);
    CQELRampSignal(LPCSTR name, double amplitude, double offset, double period, double phase);

    void ComputeValue(double x, CVTQ& vtq, HRESULT& result) override;
};
