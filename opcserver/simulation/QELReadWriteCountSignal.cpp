/*
 * Keeps one counter, shared by reads and writes and guarded by the signal lock; the flags chosen
 * at construction decide which calls increment it.
 */
#include "opcserver/simulation/QELReadWriteCountSignal.h"

#include "foundation/sync/SynCriticalSectionLock.h"

CQELReadWriteCountSignal::CQELReadWriteCountSignal(LPCSTR name, bool countReads, bool countWrites)
    : m_countReads(countReads), m_countWrites(countWrites)
{
    SetName(name);
}

void CQELReadWriteCountSignal::Read(CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    if (m_countReads)
        ++m_count;
    FILETIME now{};
    GetCurrentTime(now);
    VARIANT count;
    VariantInit(&count);
    count.vt = VT_I4;
    // The count is given after this read has been counted, so the first counted read reads 1.
    count.lVal = static_cast<LONG>(m_count);
    vtq.Set(count, now, SignalValueQuality);
    result = S_OK;
}

void CQELReadWriteCountSignal::Write(const VARIANT&, HRESULT& result)
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    // The count changes only when writes are counted, but S_OK is always returned.
    if (m_countWrites)
        ++m_count;
    result = S_OK;
}
