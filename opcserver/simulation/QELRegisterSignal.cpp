/*
 * Stores a record under the signal lock: writes replace its value, reads copy it out whole, and
 * channel creation stamps it with the current time.
 */
#include "opcserver/simulation/QELRegisterSignal.h"

#include "foundation/sync/SynCriticalSectionLock.h"

CQELRegisterSignal::CQELRegisterSignal(LPCSTR name)
{
    SetName(name);
}

void CQELRegisterSignal::OnChannelsCreated()
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    // Before any write, reads give the stored record's initial value with this timestamp.
    GetCurrentTime(m_value.TimeStampRef());
}

void CQELRegisterSignal::Read(CVTQ& vtq, HRESULT& result)
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    vtq.Assign(m_value);
    result = S_OK;
}

void CQELRegisterSignal::Write(const VARIANT& value, HRESULT& result)
{
    CSynCriticalSectionLock lock(&GetSignalLock());
    m_value.SetValue(value);
    // Without a component the old timestamp stays, but the value and quality still change.
    if (GetSignalComponent() != nullptr)
        GetCurrentTime(m_value.TimeStampRef());
    m_value.QualityRef() = SignalValueQuality;
    result = S_OK;
}
