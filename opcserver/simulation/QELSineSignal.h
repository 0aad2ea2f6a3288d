// A sine wave: amplitude × sin(2π·x) + offset.
#pragma once

#include "opcserver/simulation/QELPeriodicSignal.h"
#include "opcserver/simulation/QELScaledSignal.h"

// Both bases derive virtually from CQELSignal, so the scaled parameters and the periodic timing
// share one signal object.
class CQELSineSignal : public CQELScaledSignal, public CQELPeriodicSignal
{
public:
    // Named "Sine(amplitude,offset,period,phase)".
    CQELSineSignal(double amplitude, double offset, double period, double phase);
    // Takes a caller-chosen name in place of the formatted one.
    CQELSineSignal(LPCSTR name, double amplitude, double offset, double period, double phase);

    void ComputeValue(double x, CVTQ& vtq, HRESULT& result) override;
};
