/*
 * Holds a value with its timestamp and quality and owns the VARIANT. Constructors initialise the
 * value before copying into it. Any failed copy leaves the value as VT_ERROR carrying the failure,
 * then raises a memory exception for E_OUTOFMEMORY or an OLE exception otherwise. Set and Assign
 * copy the value first, so a failed copy leaves timestamp and quality as they were.
 */
#include "opcserver/base/VTQ.h"

#include "foundation/time/FileTime.h"
#include "foundation/com/HResultTrap.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"

namespace
{
// A failed copy leaves its target carrying the failure, so the record stays destructible
// and the cause is visible, then raises it.
[[noreturn]] void FailCopy(VARIANT& target, HRESULT hr)
{
    target.vt = VT_ERROR;
    target.scode = hr;
    if (hr == E_OUTOFMEMORY)
        ThrowMemoryException();
    ThrowOleException(hr);
}

void CopyOrThrow(VARIANT& target, const VARIANT& source)
{
    const HRESULT hr = CHECK_HRESULT(VariantCopy(&target, const_cast<VARIANT*>(&source)));
    if (FAILED(hr))
        FailCopy(target, hr);
}
} // namespace

CVTQ::CVTQ() : m_timeStamp(NullFileTime), m_quality(0)
{
    VariantInit(&m_value);
    // Clear leaves every byte of the value zero with VT_EMPTY, and sets time and quality to 0.
    Clear();
}

CVTQ::CVTQ(const VARIANT& value, FILETIME timestamp, WORD quality)
    : m_timeStamp(timestamp), m_quality(quality)
{
    VariantInit(&m_value);
    CopyOrThrow(m_value, value);
}

CVTQ::CVTQ(const CVTQ& other)
    : CObject(other), m_timeStamp(other.m_timeStamp), m_quality(other.m_quality)
{
    VariantInit(&m_value);
    CopyOrThrow(m_value, other.m_value);
}

CVTQ::~CVTQ()
{
    VariantClear(&m_value);
}

void CVTQ::Assign(const CVTQ& other)
{
    // The value is copied first, so if it raises, time and quality stay unchanged.
    SetValue(other.m_value);
    m_timeStamp = other.m_timeStamp;
    m_quality = other.m_quality;
}

void CVTQ::Set(const VARIANT& value, FILETIME timestamp, WORD quality)
{
    SetValue(value);
    m_timeStamp = timestamp;
    m_quality = quality;
}

void CVTQ::SetValue(const VARIANT& value)
{
    // The temporary makes a source that is (or lives in) the member safe to copy from.
    VARIANT temporary;
    VariantInit(&temporary);
    CopyOrThrow(temporary, value);
    // Example: SetValue(Value()) first copies m_value into the temporary and then copies it back.
    // If this second copy fails, m_value becomes VT_ERROR.
    const HRESULT hr = CHECK_HRESULT(VariantCopy(&m_value, &temporary));
    VariantClear(&temporary);
    if (FAILED(hr))
        FailCopy(m_value, hr);
}

void CVTQ::CopyValueTo(VARIANT* dest) const
{
    VARIANT temporary;
    VariantInit(&temporary);
    CopyOrThrow(temporary, m_value);
    // A NULL dest discards the copy. If clearing dest fails, dest stays as it was and the copy is
    // freed. The copy itself can raise before dest is touched.
    if (dest != nullptr && SUCCEEDED(VariantClear(dest)))
        *dest = temporary; // moved: the temporary's resources now belong to dest
    else
        VariantClear(&temporary);
}

HRESULT CVTQ::Clear()
{
    const HRESULT hr = VariantClear(&m_value);
    // On failure nothing is reset, so time and quality keep their values.
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    ZeroMemory(&m_value, sizeof(m_value));
    m_value.vt = VT_EMPTY;
    m_timeStamp = NullFileTime;
    m_quality = 0;
    return S_OK;
}

HRESULT CVTQ::ClearValueIfBad()
{
    return ::ClearValueIfBad(m_quality, &m_value);
}

bool CVTQ::operator==(const CVTQ& other) const
{
    // IsEqualVariant raises for types it cannot compare, so this comparison can raise too.
    return IsEqualVariant(m_value, other.m_value) && IsEqualFileTime(&m_timeStamp, &other.m_timeStamp) &&
           m_quality == other.m_quality;
}

const VARIANT& CVTQ::GetValue() const
{
    return m_value;
}

VARIANT& CVTQ::Value()
{
    return m_value;
}

FILETIME CVTQ::GetTimeStamp() const
{
    return m_timeStamp;
}

WORD CVTQ::GetQuality() const
{
    return m_quality;
}

FILETIME& CVTQ::TimeStampRef()
{
    return m_timeStamp;
}

WORD& CVTQ::QualityRef()
{
    return m_quality;
}
