// A staircase over each period: step count equal steps from the offset up to
// offset + amplitude.
#pragma once

#include "opcserver/simulation/QELScaledSignal.h"
#include "opcserver/simulation/QELSequentialSignal.h"

class CQELStaircaseSignal : public CQELSequentialSignal, public CQELScaledSignal
{
public:
    // At least two steps. Named "Staircase(amplitude,offset,steps,period,phase)".
    CQELStaircaseSignal(double amplitude, double offset, LONG stepCount, double period, double phase);

    LONG GetStepCount() const { return m_stepCount; }
    void ValueAt(LONG index, CVTQ& vtq, HRESULT& result) override;
    LONG IndexAt(double x) override;

private:
    LONG m_stepCount;
};
