/*
 * Computes a value once per step and keeps it, along with its result, under the signal lock. Read
 * asks IsNewStep whether the elapsed tick time has reached another step number. Only then does it
 * call the kind's ComputeValue, which writes into the stored record through SetStepValue. Every
 * read copies the stored record out.
 */
#include "opcserver/simulation/QELSteppedSignal.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TickClock.h"
#include "opcserver/simulation/ComputedValue.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr double MillisecondsPerSecond = 1000.0;
constexpr double DegreesPerTurn = 360.0;
// Below 2^63, so that every step number in range converts to a 64-bit integer.
constexpr double StepLimit = 9.2e18;

LONGLONG StepNumber(double position)
{
    if (std::isnan(position))
        return 0;
    if (position >= StepLimit)
        return INT64_MAX;
    if (position <= -StepLimit)
        return INT64_MIN;
    return static_cast<LONGLONG>(position);
}
}

CQELSteppedSignal::CQELSteppedSignal(double stepLength, double phase)
    : CQELTimedSignal(stepLength, phase), m_startTick(GetTickCount64Plus())
{
}

void CQELSteppedSignal::OnChannelsCreated()
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    m_startTick = GetTickCount64Plus();
}

void CQELSteppedSignal::Read(CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    // The stored index starts at -1, so the first read computes a value, unless the position also
    // gives step -1. Until a value is computed, reads give the empty record and E_FAIL.
    if (IsNewStep())
        ComputeValue(m_value, m_result);
    vtq.Assign(m_value);
    result = m_result;
}

bool CQELSteppedSignal::IsNewStep()
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    // A step length of 0 would make elapsed / period infinite or NaN, so it is handled apart.
    if (GetPeriod() == 0.0)
    {
        // Each read is a step of its own.
        if (m_stepIndex < INT64_MAX)
            ++m_stepIndex;
        return true;
    }
    const double elapsed = static_cast<double>(GetTickCount64Plus() - m_startTick) / MillisecondsPerSecond;
    // Step length 2 s and phase 90° give, after 5 s, 2.5 + 0.25 = 2.75, which is step 2.
    const LONGLONG step = StepNumber(elapsed / GetPeriod() + GetPhase() / DegreesPerTurn);
    if (step == m_stepIndex)
        return false;
    m_stepIndex = step;
    return true;
}

void CQELSteppedSignal::SetStepValue(CVTQ& vtq, HRESULT& result, double value)
{
    FILETIME now{};
    GetCurrentTime(now);
    vtq.TimeStampRef() = now;
    vtq.QualityRef() = SignalValueQuality;
    // This writes into the record passed by Read, the stored one, so its timestamp is the time of
    // computation.
    SetComputedValue(vtq, value);
    result = S_OK;
}
