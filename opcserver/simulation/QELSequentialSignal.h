// A periodic signal that steps through a fixed number of values over each period: the
// fraction x picks an index, the index a value.
#pragma once

#include "opcserver/simulation/QELPeriodicSignal.h"

class CQELSequentialSignal : public CQELPeriodicSignal
{
public:
    CQELSequentialSignal(double period, double phase) : CQELPeriodicSignal(period, phase) {}

    void ComputeValue(double x, CVTQ& vtq, HRESULT& result) override;

    virtual void ValueAt(LONG index, CVTQ& vtq, HRESULT& result) = 0;
    virtual LONG IndexAt(double x) = 0;

protected:
    // The integer part of count × x, kept below count: x may round up to 1.0 when the
    // fraction is taken.
    static LONG IndexInPeriod(LONG count, double x);
};
