/*
 * Holds the period and phase shared by the timed signal kinds, and rejects infinite or NaN values.
 */
#include "opcserver/simulation/QELTimedSignal.h"

#include "platform/InvalidArgException.h"

#include <cmath>

CQELTimedSignal::CQELTimedSignal(double period, double phase) : m_period(period), m_phase(phase)
{
    EnsureArgument(std::isfinite(period) && std::isfinite(phase));
}
