// A signal whose computed value is scaled by an amplitude and moved by an offset.
#pragma once

#include "opcserver/runtime/QELSignal.h"

class CQELScaledSignal : public virtual CQELSignal
{
public:
    CQELScaledSignal(double amplitude, double offset) : m_amplitude(amplitude), m_offset(offset) {}

    double GetAmplitude() const { return m_amplitude; }
    double GetOffset() const { return m_offset; }

private:
    double m_amplitude;
    double m_offset;
};
