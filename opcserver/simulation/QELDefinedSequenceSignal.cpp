/*
 * Holds a fixed list of values, with optional per-element qualities and results, and hands one out
 * per read according to where the time falls in the period. The periodic base passes the phase
 * fraction x to ComputeValue, which calls IndexAt to turn x into an index and then ValueAt to fill
 * the record from that index. Read has already set the record to good and the result to S_OK. So
 * an empty quality or result list leaves those as they are. The factories build two-element lists,
 * which split the period into halves, or a list of texts.
 */
#include "opcserver/simulation/QELDefinedSequenceSignal.h"

#include "platform/InvalidArgException.h"

namespace
{
// Two elements make IndexInPeriod split each period in half: x below 0.5 gives element 0,
// otherwise element 1.
constexpr LONG AlternatingCount = 2;
}

CQELDefinedSequenceSignal::CQELDefinedSequenceSignal(double period, double phase, LONG count, const VARIANT* values,
                                                     const WORD* qualities, const HRESULT* errors)
    : CQELSequentialSignal(period, phase)
{
    // A count of 0 would make IndexInPeriod return -1, so at least one value is required.
    EnsureArgument(count > 0 && values != nullptr);
    m_values.reserve(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i)
        m_values.emplace_back(values[i]);
    // Qualities and results are copied only when given; ValueAt then treats an empty list as "keep
    // what Read set".
    if (qualities != nullptr)
        m_qualities.assign(qualities, qualities + count);
    if (errors != nullptr)
        m_errors.assign(errors, errors + count);
}

CQELDefinedSequenceSignal* CQELDefinedSequenceSignal::CreateAlternatingError(double period, double phase,
                                                                             const VARIANT& value, WORD quality,
                                                                             HRESULT error)
{
    const VARIANT values[AlternatingCount] = {value, value};
    const WORD qualities[AlternatingCount] = {quality, quality};
    // With a period of 10 s and no phase, reads in the first 5 s give S_OK and reads in the last 5
    // s give the error.
    const HRESULT errors[AlternatingCount] = {S_OK, error};
    auto* signal = new CQELDefinedSequenceSignal(period, phase, AlternatingCount, values, qualities, errors);
    CString name;
    // The value itself is not formatted into the name and stands as "?".
    name.Format("AlternatingError(%g,%g,?,%u,%d)", period, phase, static_cast<unsigned>(quality),
                static_cast<int>(error));
    signal->SetName(name);
    return signal;
}

CQELDefinedSequenceSignal* CQELDefinedSequenceSignal::CreateAlternatingQuality(double period, double phase,
                                                                               const VARIANT& value,
                                                                               WORD firstQuality,
                                                                               WORD secondQuality)
{
    const VARIANT values[AlternatingCount] = {value, value};
    const WORD qualities[AlternatingCount] = {firstQuality, secondQuality};
    // With no result list, every read keeps the S_OK that Read set, so only the quality
    // alternates.
    auto* signal = new CQELDefinedSequenceSignal(period, phase, AlternatingCount, values, qualities, nullptr);
    CString name;
    name.Format("AlternatingQuality(%g,%g,?,%u,%u)", period, phase, static_cast<unsigned>(firstQuality),
                static_cast<unsigned>(secondQuality));
    signal->SetName(name);
    return signal;
}

CQELDefinedSequenceSignal* CQELDefinedSequenceSignal::CreateTextSequence(double period, double phase, LONG count,
                                                                         const LPCSTR* texts)
{
    EnsureArgument(count > 0 && texts != nullptr);
    std::vector<CComVariant> values;
    values.reserve(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i)
    {
        EnsureArgument(texts[i] != nullptr);
        // Each text must be non-NULL before it is wrapped; one NULL entry rejects the whole list.
        values.emplace_back(texts[i]);
    }
    // CComVariant adds no member to VARIANT, so the list is an array of VARIANT.
    static_assert(sizeof(CComVariant) == sizeof(VARIANT));
    // The temporary vector only has to live until the constructor has copied its values.
    return new CQELDefinedSequenceSignal(period, phase, count, values.data(), nullptr, nullptr);
}

void CQELDefinedSequenceSignal::ValueAt(LONG index, CVTQ& vtq, HRESULT& result)
{
    // The index must lie in 0 to count - 1, as IndexAt guarantees.
    EnsureArgument(index >= 0 && index < GetCount());
    const auto position = static_cast<size_t>(index);
    vtq.SetValue(m_values[position]);
    if (!m_qualities.empty())
        vtq.QualityRef() = m_qualities[position];
    if (!m_errors.empty())
        result = m_errors[position];
}

LONG CQELDefinedSequenceSignal::IndexAt(double x)
{
    // For example, 4 values and x = 0.6 give 2.4, which truncates to index 2.
    return IndexInPeriod(GetCount(), x);
}
