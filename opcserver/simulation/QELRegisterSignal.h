// A signal that keeps the last value written to it, as a register of a device would.
#pragma once

#include "opcserver/runtime/QELSignal.h"

class CQELRegisterSignal : public CQELSignal
{
public:
    explicit CQELRegisterSignal(LPCSTR name);

    // The stored value's timestamp becomes the component clock's time.
    void OnChannelsCreated() override;
    // A copy of the stored value, S_OK.
    void Read(CVTQ& vtq, HRESULT& result) override;
    // Stores the value, good, stamped with the component clock when there is one; S_OK.
    void Write(const VARIANT& value, HRESULT& result) override;

private:
    CVTQ m_value;
};
