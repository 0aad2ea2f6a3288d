/*
 * Builds an array value from another signal. Each read reads the source once and copies its value
 * into every element of a new VARIANT array. The array keeps the source's timestamp and quality.
 */
#include "opcserver/simulation/QELMultipleElementSignal.h"

#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/OleException.h"

CQELMultipleElementSignal::CQELMultipleElementSignal(CQELSignal* source, LONG upperIndex)
    : m_source(source), m_upperIndex(upperIndex)
{
    EnsureArgument(source != nullptr && upperIndex >= 0);
    CString name;
    name.Format("MultipleElement(%s,%ld)", static_cast<LPCSTR>(source->GetName()), upperIndex);
    SetName(name);
}

void CQELMultipleElementSignal::Read(CVTQ& vtq, HRESULT& result)
{
    CVTQ element;
    HRESULT sourceResult = S_OK;
    // The source is read into a temporary, so a failure leaves the caller's record untouched.
    m_source->Read(element, sourceResult);
    if (FAILED(sourceResult))
    {
        result = sourceResult;
        return;
    }
    // An upper index of 3 gives 4 elements, at indexes 0 to 3.
    const ULONG count = static_cast<ULONG>(m_upperIndex) + 1;
    CComVariant elements;
    elements.parray = SafeArrayCreateVector(VT_VARIANT, 0, count);
    if (elements.parray == nullptr)
    {
        result = E_OUTOFMEMORY;
        return;
    }
    // The type is set only once the array exists, so the early return leaves an empty variant with
    // nothing to free.
    elements.vt = VT_ARRAY | VT_VARIANT;
    VARIANT* data = nullptr;
    HRESULT hr = SafeArrayAccessData(elements.parray, reinterpret_cast<void**>(&data));
    if (FAILED(hr))
        ThrowOleException(hr);
    // Copying stops at the first failure, and that HRESULT is raised after the data is unaccessed.
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = VariantCopy(&data[i], &element.Value());
    // Unaccess comes before any throw, so the array's lock is released before elements destroys
    // it.
    SafeArrayUnaccessData(elements.parray);
    if (FAILED(hr))
        ThrowOleException(hr);
    vtq.Set(elements, element.GetTimeStamp(), element.GetQuality());
    result = S_OK;
}
