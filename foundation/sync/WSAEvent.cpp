/*
 * Wraps one Winsock event handle, NULL when closed. Create requires a closed event; Close, Set,
 * Reset, SetState and Wait require an open one; either mismatch raises CInvalidArgException.
 */
#include "foundation/sync/WSAEvent.h"

#include "platform/InvalidArgException.h"

CWSAEvent::~CWSAEvent()
{
    if (m_event != nullptr)
        WSACloseEvent(m_event);
}

BOOL CWSAEvent::Create()
{
    EnsureArgument(m_event == nullptr);
    const WSAEVENT event = WSACreateEvent();
    // WSA_INVALID_EVENT is stored as NULL, so IsOpen and the destructor test a single closed
    // value.
    m_event = event == WSA_INVALID_EVENT ? nullptr : event;
    return m_event != nullptr;
}

BOOL CWSAEvent::Close()
{
    EnsureOpen();
    const BOOL closed = WSACloseEvent(m_event);
    m_event = nullptr;
    return closed;
}

BOOL CWSAEvent::CloseIfOpen()
{
    // Closing nothing counts as success, so this can be called whatever the state.
    return IsOpen() ? Close() : TRUE;
}

BOOL CWSAEvent::IsOpen() const
{
    return m_event != nullptr;
}

BOOL CWSAEvent::Set()
{
    EnsureOpen();
    return WSASetEvent(m_event);
}

BOOL CWSAEvent::Reset()
{
    EnsureOpen();
    return WSAResetEvent(m_event);
}

BOOL CWSAEvent::SetState(bool signalled)
{
    return signalled ? Set() : Reset();
}

DWORD CWSAEvent::Wait(DWORD milliseconds)
{
    EnsureOpen();
    // With one event, waitAll TRUE and no alertable wait, the result is WSA_WAIT_EVENT_0 on
    // signal, WSA_WAIT_TIMEOUT, or a failure code.
    return WSAWaitForMultipleEvents(1, &m_event, TRUE, milliseconds, FALSE);
}

WSAEVENT CWSAEvent::GetHandle() const
{
    return m_event;
}

void CWSAEvent::EnsureOpen() const
{
    EnsureArgument(m_event != nullptr);
}
