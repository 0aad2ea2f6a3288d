/*
 * Computes a rising line from the phase fraction x that the periodic base supplies on each read.
 */
#include "opcserver/simulation/QELRampSignal.h"

#include "opcserver/simulation/ComputedValue.h"
#include "opcserver/simulation/SignalText.h"

CQELRampSignal::CQELRampSignal(double amplitude, double offset, double period, double phase)
    : CQELRampSignal(FormatSignalName("Ramp", amplitude, offset, period, phase), amplitude, offset, period, phase)
{
}

CQELRampSignal::CQELRampSignal(LPCSTR name, double amplitude, double offset, double period, double phase)
    : CQELScaledSignal(amplitude, offset), CQELPeriodicSignal(period, phase)
{
    SetName(name);
}

void CQELRampSignal::ComputeValue(double x, CVTQ& vtq, HRESULT&)
{
    // Because x is in [0, 1), amplitude 10 and offset 5 give values from 5 up to just below 15.
    // For example, x = 0.5 gives 10.
    SetComputedValue(vtq, GetAmplitude() * x + GetOffset());
}
