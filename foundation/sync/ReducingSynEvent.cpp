/*
 * Event state is two flags with no kernel object. Set wakes the parent provider's waiters by
 * pulsing its shared event, and waits are answered by the provider polling the flags.
 */
#include "foundation/sync/ReducingSynEvent.h"

#include "foundation/sync/ReducingSynProvider.h"
#include "platform/InvalidArgException.h"

CReducingSynEvent::~CReducingSynEvent()
{
    // Destroying an open event only writes a debug message.
    if (m_open != 0)
        OutputDebugStringA("CReducingSynEvent destroyed while open\n");
}

BOOL CReducingSynEvent::Create(BOOL manualReset, BOOL initialState)
{
    // Raises CInvalidArgException unless manualReset is set and the event is not already open.
    EnsureArgument(m_open == 0 && manualReset);
    InterlockedExchange(&m_signalled, initialState ? 1 : 0);
    m_open = 1;
    return TRUE;
}

BOOL CReducingSynEvent::Close()
{
    EnsureOpen();
    m_open = 0;
    return TRUE;
}

CAbstractSynProvider* CReducingSynEvent::GetProvider()
{
    return GetParent();
}

BOOL CReducingSynEvent::IsOpen()
{
    return m_open != 0;
}

BOOL CReducingSynEvent::Set()
{
    EnsureOpen();
    // Only a change from 0 to 1 pulses the shared event, so setting an event that is already set
    // wakes no one. Without a parent only the flag changes, and a failed pulse raises
    // CInvalidArgException.
    if (InterlockedExchange(&m_signalled, 1) == 0 && GetParent() != nullptr)
        EnsureArgument(GetParent()->GetSharedEvent()->Pulse() != FALSE);
    return TRUE;
}

BOOL CReducingSynEvent::Reset()
{
    EnsureOpen();
    // Reset wakes no waiter; waiters see the change on their next check.
    InterlockedExchange(&m_signalled, 0);
    return TRUE;
}

BOOL CReducingSynEvent::Pulse()
{
    EnsureOpen();
    return FALSE;
}

void CReducingSynEvent::EnsureOpen() const
{
    EnsureArgument(m_open != 0);
}
