/*
 * Divides each period into equal steps: IndexAt maps the fraction x to a step, and ValueAt spreads
 * the steps evenly from the offset to offset + amplitude.
 */
#include "opcserver/simulation/QELStaircaseSignal.h"

#include "opcserver/simulation/ComputedValue.h"
#include "platform/InvalidArgException.h"

namespace
{
constexpr LONG MinimumStepCount = 2;
}

CQELStaircaseSignal::CQELStaircaseSignal(double amplitude, double offset, LONG stepCount, double period,
                                         double phase)
    : CQELSequentialSignal(period, phase), CQELScaledSignal(amplitude, offset), m_stepCount(stepCount)
{
    // Two steps at least, because ValueAt divides by stepCount - 1.
    EnsureArgument(stepCount >= MinimumStepCount);
    CString name;
    name.Format("Staircase(%g,%g,%ld,%g,%g)", amplitude, offset, stepCount, period, phase);
    SetName(name);
}

void CQELStaircaseSignal::ValueAt(LONG index, CVTQ& vtq, HRESULT&)
{
    // Amplitude 10, offset 0 and 5 steps give 0, 2.5, 5, 7.5 and 10. For example, x = 0.3 picks
    // index 1, which gives 2.5.
    SetComputedValue(vtq, index * GetAmplitude() / (m_stepCount - 1) + GetOffset());
}

LONG CQELStaircaseSignal::IndexAt(double x)
{
    return IndexInPeriod(m_stepCount, x);
}
