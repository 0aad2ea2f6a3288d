// Anything a thread can wait on through a synchronisation provider.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CAbstractSynProvider;

class CAbstractSynObject : public virtual CObject
{
public:
    virtual BOOL Close() = 0;
    virtual CAbstractSynProvider* GetProvider() = 0;
    virtual BOOL IsOpen() = 0;

    // Waits through the provider; returns the raw Win32 wait result.
    DWORD Wait(DWORD milliseconds);
    BOOL CloseIfOpen();
};
