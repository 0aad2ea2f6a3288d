// An array signal: each read gives the source signal's value n + 1 times, as a
// one-dimensional array of VARIANT with indexes 0 to n.
#pragma once

#include "opcserver/runtime/QELSignal.h"

class CQELMultipleElementSignal : public CQELSignal
{
public:
    // The source is not owned and must outlive this signal; n must not be negative.
    // Named "MultipleElement(source name,n)".
    CQELMultipleElementSignal(CQELSignal* source, LONG upperIndex);

    // A failed source read passes its result on and leaves the record as it was.
    void Read(CVTQ& vtq, HRESULT& result) override;

private:
    CQELSignal* m_source;
    LONG m_upperIndex;
};
