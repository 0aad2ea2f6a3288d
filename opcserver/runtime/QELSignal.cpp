#include "opcserver/runtime/QELSignal.h"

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
    vtq.Clear();
    result = E_NOTIMPL;
}

void CQELSignal::Write(const VARIANT&, HRESULT& result)
{
    result = E_NOTIMPL;
}
