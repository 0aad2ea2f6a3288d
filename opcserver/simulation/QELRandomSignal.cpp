/*
 * Gives a new pseudo-random number in a scaled range at each step. The stepped base decides when
 * the step changes and calls ComputeValue, which draws from std::rand.
 */
#include "opcserver/simulation/QELRandomSignal.h"

#include "opcserver/simulation/SignalText.h"

#include <cstdlib>

namespace
{
// The largest value of the run time's generator.
constexpr double RandomMaximum = 32767.0;
}

CQELRandomSignal::CQELRandomSignal(double amplitude, double offset, double stepLength, double phase)
    : CQELRandomSignal(FormatSignalName("Random", amplitude, offset, stepLength, phase), amplitude, offset,
                       stepLength, phase)
{
}

CQELRandomSignal::CQELRandomSignal(LPCSTR name, double amplitude, double offset, double stepLength, double phase)
    : CQELScaledSignal(amplitude, offset), CQELSteppedSignal(stepLength, phase)
{
    SetName(name);
}

void CQELRandomSignal::ComputeValue(CVTQ& vtq, HRESULT& result)
{
    // The scale divides by 32767, so the build fails if the generator's maximum differs.
    static_assert(RAND_MAX == 32767, "the scale assumes the 15-bit generator");
    // Both ends are reachable: rand() of 0 gives the offset, and rand() of 32767 gives offset +
    // amplitude.
    SetStepValue(vtq, result, std::rand() / RandomMaximum * GetAmplitude() + GetOffset());
}
