// The proof server's module: the process ends when its lock count falls to 0.
#pragma once

#include "platform/ComModule.h"

#include <windows.h>

class CTestServerModule : public CComModule
{
public:
    CTestServerModule();
    ~CTestServerModule() override;

    LONG Unlock() override;
    HANDLE LastUnlockEvent() const noexcept { return m_lastUnlock; }

private:
    HANDLE m_lastUnlock;
};
