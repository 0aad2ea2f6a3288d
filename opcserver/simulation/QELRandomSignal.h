// A stepped signal with a new pseudo-random value each step, from the offset up to
// offset + amplitude.
#pragma once

#include "opcserver/simulation/QELScaledSignal.h"
#include "opcserver/simulation/QELSteppedSignal.h"

class CQELRandomSignal : public CQELScaledSignal, public CQELSteppedSignal
{
public:
    // Named "Random(amplitude,offset,step length,phase)".
    CQELRandomSignal(double amplitude, double offset, double stepLength, double phase);
    CQELRandomSignal(LPCSTR name, double amplitude, double offset, double stepLength, double phase);

    void ComputeValue(CVTQ& vtq, HRESULT& result) override;
};
