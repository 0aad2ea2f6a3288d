/*
 * Switches between two levels on the periodic base's phase fraction x, which it compares against
 * the half of the period.
 */
#include "opcserver/simulation/QELSquareSignal.h"

#include "opcserver/simulation/ComputedValue.h"
#include "opcserver/simulation/SignalText.h"

namespace
{
// The fraction where the level switches from the offset to the upper level.
constexpr double HalfPeriod = 0.5;
}

CQELSquareSignal::CQELSquareSignal(double amplitude, double offset, double period, double phase)
    : CQELSquareSignal(FormatSignalName("Square", amplitude, offset, period, phase), amplitude, offset, period,
                       phase)
{
}

CQELSquareSignal::CQELSquareSignal(LPCSTR name, double amplitude, double offset, double period, double phase)
    : CQELScaledSignal(amplitude, offset), CQELPeriodicSignal(period, phase)
{
    SetName(name);
}

void CQELSquareSignal::ComputeValue(double x, CVTQ& vtq, HRESULT&)
{
    // With offset 0 and amplitude 5, x = 0.49 gives 0 and x = 0.5 gives 5.
    SetComputedValue(vtq, x < HalfPeriod ? GetOffset() : GetOffset() + GetAmplitude());
}
