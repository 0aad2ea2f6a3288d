// A periodic signal that runs through a given list of values over each period, each
// optionally with its own quality and result. The alternating-error, alternating-quality
// and text sequences are built on it.
#pragma once

#include "opcserver/simulation/QELSequentialSignal.h"
#include "platform/ComVariant.h"

#include <vector>

class CQELDefinedSequenceSignal : public CQELSequentialSignal
{
public:
    // count (above 0) values, and count qualities and count results or NULL for none.
    // The values are copied; a failing copy raises its HRESULT. Unnamed.
    CQELDefinedSequenceSignal(double period, double phase, LONG count, const VARIANT* values,
                              const WORD* qualities, const HRESULT* errors);

    // Two elements of one value and quality: S_OK, then the error.
    // Named "AlternatingError(period,phase,?,quality,error)".
    static CQELDefinedSequenceSignal* CreateAlternatingError(double period, double phase, const VARIANT& value,
                                                             WORD quality, HRESULT error);
    // Two elements of one value with the two qualities.
    // Named "AlternatingQuality(period,phase,?,first,second)".
    static CQELDefinedSequenceSignal* CreateAlternatingQuality(double period, double phase, const VARIANT& value,
                                                               WORD firstQuality, WORD secondQuality);
    // The texts (none NULL) as VT_BSTR values. Unnamed.
    static CQELDefinedSequenceSignal* CreateTextSequence(double period, double phase, LONG count,
                                                         const LPCSTR* texts);

    LONG GetCount() const { return static_cast<LONG>(m_values.size()); }
    void ValueAt(LONG index, CVTQ& vtq, HRESULT& result) override;
    LONG IndexAt(double x) override;

private:
    std::vector<CComVariant> m_values;
    std::vector<WORD> m_qualities;
    std::vector<HRESULT> m_errors;
};
