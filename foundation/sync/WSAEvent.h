// Owner of one Winsock event. Not a CSynObject: the providers do not wait on it.
#pragma once

#include "platform/Object.h"

#include <winsock2.h>
#include <windows.h>

class CWSAEvent : public virtual CObject
{
public:
    CWSAEvent() = default;
    // Owners close first; an event still open here is closed so that it cannot leak.
    ~CWSAEvent() override;

    CWSAEvent(const CWSAEvent&) = delete;
    CWSAEvent& operator=(const CWSAEvent&) = delete;

    BOOL Create();
    BOOL Close();
    BOOL CloseIfOpen();
    BOOL IsOpen() const;
    BOOL Set();
    BOOL Reset();
    BOOL SetState(bool signalled);
    DWORD Wait(DWORD milliseconds);
    WSAEVENT GetHandle() const;

private:
    void EnsureOpen() const;

    WSAEVENT m_event = nullptr;
};
