/*
 * Implements the base signal: ownership can be taken only once, a real change of component link
 * runs OnComponentChanged with the old link, and Read and Write only stamp or accept values.
 */
#include "opcserver/runtime/QELSignal.h"

#include "platform/InvalidArgException.h"

void CQELSignal::TakeOwnership()
{
    EnsureArgument(!m_owned);
    m_owned = true;
}

void CQELSignal::SetSignalComponent(CAbstractComponent* component)
{
    if (component == m_component)
        return;
    CAbstractComponent* const oldComponent = m_component;
    m_component = component;
    OnComponentChanged(oldComponent);
}

void CQELSignal::OnComponentChanged(CAbstractComponent*)
{
}

void CQELSignal::OnChannelsCreated()
{
}

void CQELSignal::OnChannelsDestroying()
{
}

void CQELSignal::Read(CVTQ& vtq, HRESULT& result)
{
    FILETIME now{};
    GetCurrentTime(now);
    // VariantInit leaves VT_EMPTY, the value every base read reports.
    VARIANT empty;
    VariantInit(&empty);
    vtq.Set(empty, now, SignalValueQuality);
    result = S_OK;
}

void CQELSignal::Write(const VARIANT&, HRESULT& result)
{
    result = S_OK;
}

void CQELSignal::GetCurrentTime(FILETIME& now)
{
    EnsureArgument(m_component != nullptr);
    now = m_component->GetCurrentTime();
}
