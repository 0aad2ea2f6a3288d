/*
 * Turns the periodic base's phase fraction x into a scaled sine value on each read.
 */
#include "opcserver/simulation/QELSineSignal.h"

#include "opcserver/simulation/ComputedValue.h"
#include "opcserver/simulation/SignalText.h"

#include <cmath>

CQELSineSignal::CQELSineSignal(double amplitude, double offset, double period, double phase)
    : CQELSineSignal(FormatSignalName("Sine", amplitude, offset, period, phase), amplitude, offset, period, phase)
{
}

CQELSineSignal::CQELSineSignal(LPCSTR name, double amplitude, double offset, double period, double phase)
    : CQELScaledSignal(amplitude, offset), CQELPeriodicSignal(period, phase)
{
    SetName(name);
}

void CQELSineSignal::ComputeValue(double x, CVTQ& vtq, HRESULT&)
{
    // 4·asin(1) is 2π, so x from 0 to 1 covers one full turn.
    const double fullTurn = 4.0 * std::asin(1.0);
    // With amplitude 2 and offset 1, x = 0.25 gives 3 and x = 0.75 gives -1.
    SetComputedValue(vtq, GetAmplitude() * std::sin(fullTurn * x) + GetOffset());
}
