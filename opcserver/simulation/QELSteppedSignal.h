// A signal that holds its value for a step of fixed length (the period, in seconds)
// and computes a new one when the next step begins; steps count from the creation of
// the channels, shifted by the phase. Between steps every read gives the same value
// with the timestamp of its computation. Its state is kept under the signal's lock.
#pragma once

#include "opcserver/simulation/QELTimedSignal.h"

class CQELSteppedSignal : public CQELTimedSignal
{
public:
    // Steps count from now until the channels are created.
    CQELSteppedSignal(double stepLength, double phase);

    // Steps count from here on.
    void OnChannelsCreated() override;
    void Read(CVTQ& vtq, HRESULT& result) override;

    // Recomputes the stored value and result for a new step.
    virtual void ComputeValue(CVTQ& vtq, HRESULT& result) = 0;
    // Whether the current step differs from the stored one, which it then replaces.
    // With a step length of 0 every read is a new step.
    virtual bool IsNewStep();

protected:
    LONGLONG GetStepIndex() const { return m_stepIndex; }
    // A step's value: the number, stamped with the component clock, good, S_OK.
    void SetStepValue(CVTQ& vtq, HRESULT& result, double value);

private:
    CVTQ m_value;
    HRESULT m_result = E_FAIL;
    LONGLONG m_startTick;
    LONGLONG m_stepIndex = -1;
};
