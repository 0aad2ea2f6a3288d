// A stepped signal that counts its steps: step index × increment + start value.
#pragma once

#include "opcserver/simulation/QELSteppedSignal.h"

class CQELIncrementingSignal : public CQELSteppedSignal
{
public:
    // Named "Incrementing(increment,start value,step length,phase)".
    CQELIncrementingSignal(double increment, double startValue, double stepLength, double phase);
    CQELIncrementingSignal(LPCSTR name, double increment, double startValue, double stepLength, double phase);

    void ComputeValue(CVTQ& vtq, HRESULT& result) override;

private:
    double m_increment;
    double m_startValue;
};
