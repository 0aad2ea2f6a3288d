#include "opcserver/simulation/QELSequentialSignal.h"

#include "platform/InvalidArgException.h"

#include <algorithm>
#include <cmath>

void CQELSequentialSignal::ComputeValue(double x, CVTQ& vtq, HRESULT& result)
{
    ValueAt(IndexAt(x), vtq, result);
}

LONG CQELSequentialSignal::IndexInPeriod(LONG count, double x)
{
    // NaN passes the clamp, and its conversion to an integer is undefined.
    EnsureArgument(!std::isnan(x));
    const double position = std::clamp(x, 0.0, 1.0) * count;
    return std::min(static_cast<LONG>(position), count - 1);
}
