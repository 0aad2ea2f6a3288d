// A component whose services do nothing: no channels, a zero clock, responses dropped,
// no value providers, counts and server states ignored. Tests derive from it and
// replace what they watch.
#pragma once

#include "opcserver/runtime/QELComponentBase.h"

class CStubComponent : public CQELComponentBase
{
public:
    bool LookupChannel(LPCSTR, CAbstractDeviceChannel*&) override { return false; }
    CAbstractChannel* GetCacheChannel() override { return nullptr; }
    FILETIME GetCurrentTime() override { return FILETIME{}; }
    void DeliverResponse(const CIOResponse&) override {}
    bool FindValueProvider(CQELLeaf*, CQELSignal*&) override { return false; }
    void OnChannelActiveCountChanged(CQELDeviceChannel*, int) override {}
    void OnChannelScannedCountChanged(CQELDeviceChannel*, int) override {}
    void SetServerState(DWORD) override {}
};
