/*
 * Counts up by a fixed increment on each step: the stepped base decides when a new step begins and
 * calls ComputeValue, which derives the number from the current step index.
 */
#include "opcserver/simulation/QELIncrementingSignal.h"

#include "opcserver/simulation/SignalText.h"

CQELIncrementingSignal::CQELIncrementingSignal(double increment, double startValue, double stepLength,
                                               double phase)
    : CQELIncrementingSignal(FormatSignalName("Incrementing", increment, startValue, stepLength, phase), increment,
                             startValue, stepLength, phase)
{
}

CQELIncrementingSignal::CQELIncrementingSignal(LPCSTR name, double increment, double startValue, double stepLength,
                                               double phase)
    : CQELSteppedSignal(stepLength, phase), m_increment(increment), m_startValue(startValue)
{
    SetName(name);
}

void CQELIncrementingSignal::ComputeValue(CVTQ& vtq, HRESULT& result)
{
    // The first read has step index 0 and gives the start value. With increment 2 and start 10,
    // step 3 gives 16.
    SetStepValue(vtq, result, static_cast<double>(GetStepIndex()) * m_increment + m_startValue);
}
