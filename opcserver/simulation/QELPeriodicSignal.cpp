#include "opcserver/simulation/QELPeriodicSignal.h"

#include "foundation/time/FileTime.h"
#include "platform/InvalidArgException.h"

#include <cmath>

namespace
{
constexpr ULONGLONG FileTimeUnitsPerSecond = 10000000;
constexpr double DegreesPerTurn = 360.0;
}

CQELPeriodicSignal::CQELPeriodicSignal(double period, double phase) : CQELTimedSignal(period, phase)
{
    // 0, and a period so small that its reciprocal overflows (a subnormal one), would
    // make the phase fraction infinite or NaN.
    EnsureArgument(std::isfinite(1.0 / period));
}

void CQELPeriodicSignal::Read(CVTQ& vtq, HRESULT& result)
{
    FILETIME now{};
    GetCurrentTime(now);
    VARIANT empty;
    VariantInit(&empty);
    vtq.Set(empty, now, SignalValueQuality);
    result = S_OK;
    ComputeValue(PhaseFractionAt(now), vtq, result);
}

double CQELPeriodicSignal::PhaseFractionAt(const FILETIME& time) const
{
    // Whole seconds and their fraction apart: the whole seconds are exact in a double,
    // so the position within the period keeps its precision at any date.
    const ULONGLONG units = FileTimeToUInt64(time);
    const double wholeSeconds = static_cast<double>(units / FileTimeUnitsPerSecond);
    const double fraction = static_cast<double>(units % FileTimeUnitsPerSecond) / FileTimeUnitsPerSecond;
    const double x = (std::fmod(wholeSeconds, GetPeriod()) + fraction) / GetPeriod() - GetPhase() / DegreesPerTurn;
    // A tiny period with a huge phase can still overflow.
    EnsureArgument(std::isfinite(x));
    return x - std::floor(x);
}
