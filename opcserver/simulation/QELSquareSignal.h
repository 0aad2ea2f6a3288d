// A square wave: the offset in the first half of each period, offset + amplitude in
// the second.
#pragma once

#include "opcserver/simulation/QELPeriodicSignal.h"
#include "opcserver/simulation/QELScaledSignal.h"

class CQELSquareSignal : public CQELScaledSignal, public CQELPeriodicSignal
{
public:
    // Named "Square(amplitude,offset,period,phase)".
    CQELSquareSignal(double amplitude, double offset, double period, double phase);
    CQELSquareSignal(LPCSTR name, double amplitude, double offset, double period, double phase);

    void ComputeValue(double x, CVTQ& vtq, HRESULT& result) override;
};
