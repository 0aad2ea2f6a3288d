/*
 * Drives one channel's link through its states on the channel's connection thread. Begin opens a
 * link that is not on demand, and Step runs every ConnectionStep ms while the driver runs. Step
 * moves the channel's linkState by its enabled flag, link error, idle time and reconnect wait. End
 * closes the link into the stopped state. The state lives in the channel branch, where exchanges
 * read it, and the opener does the actual open and close.
 */
#include "mbus/comm/MBusConnectionMachine.h"

#include "foundation/sync/SynCriticalSectionLock.h"
#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"
#include "mbus/comm/MBusSleeper.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/links/MBusLinkOpener.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/trace/TraceLog.h"

#include <string>

CMBusConnectionMachine::CMBusConnectionMachine(CMBusChannelBranch& channel, CMBusLinkOpener& opener)
    : m_channel(channel), m_opener(opener)
{
}

void CMBusConnectionMachine::Trace(const char* text)
{
    const std::string line = std::string(m_channel.GetName().GetString()) + ": " + text;
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, line.c_str(), TraceLevelLink);
}

void CMBusConnectionMachine::Open()
{
    // A failed open goes to ConnectFailed, so the next Step starts the reconnect wait rather than
    // retrying at once.
    m_channel.linkState = m_opener.OpenLink() ? MBusLinkState::Connected : MBusLinkState::ConnectFailed;
}

void CMBusConnectionMachine::CloseTo(int linkState)
{
    CSynCriticalSectionLock lock(&m_channel.GetChannelLock());
    m_channel.linkState = linkState;
    m_opener.CloseLink();
}

void CMBusConnectionMachine::Begin()
{
    m_reconnectStart = CurrentTickCount();
    // An idleDisconnect of 0 means the link is kept open, so it is opened now; otherwise Step
    // opens it when a connect request arrives in the Disconnected state.
    if (m_channel.idleDisconnect == 0)
        Open();
}

void CMBusConnectionMachine::Step()
{
    // A disabled channel overrides every state: a connected link is closed under the lock, and any
    // other state is only relabelled, since it has no link to close.
    if (!m_channel.enabled)
    {
        if (m_channel.linkState == MBusLinkState::Connected)
        {
            CloseTo(MBusLinkState::Disabled);
            Trace("Disabled");
        }
        else
            m_channel.linkState = MBusLinkState::Disabled;
        return;
    }
    switch (m_channel.linkState)
    {
    case MBusLinkState::Disconnected:
        // On-demand channel: the link opens only when an exchange has asked for a connection.
        if (m_channel.connectRequest)
            Open();
        break;
    case MBusLinkState::Connected:
        if (m_channel.linkError)
        {
            CloseTo(MBusLinkState::ConnectFailed);
            Trace("Connection failed");
        }
        else if (m_channel.idleDisconnect > 0 && IsLimitExceeded(m_channel.lastActivityTick,
                                                                 static_cast<DWORD>(m_channel.idleDisconnect),
                                                                 CurrentTickCount()))
        {
            CloseTo(MBusLinkState::Disconnected);
            Trace("Disconnected");
        }
        break;
    // Reached only after the enabled check, so the channel was enabled again; it is opened at
    // once, whether on demand or not.
    case MBusLinkState::Disabled:
        Trace("Enabled");
        Open();
        break;
    case MBusLinkState::ConnectFailed:
        // The failure is stamped here, one step after the failed open, and the wait in
        // WaitingToReconnect is measured from this stamp.
        m_reconnectStart = CurrentTickCount();
        m_channel.linkState = MBusLinkState::WaitingToReconnect;
        Trace("Waiting to reconnect");
        break;
    case MBusLinkState::WaitingToReconnect:
        // With reconnectWait 5000, the open is retried once 5000 ms have passed since the stamp;
        // another failure goes round again through ConnectFailed.
        if (IsLimitExceeded(m_reconnectStart, static_cast<DWORD>(m_channel.reconnectWait), CurrentTickCount()))
            Open();
        break;
    default:
        break;
    }
}

void CMBusConnectionMachine::End()
{
    CloseTo(MBusLinkState::Stopped);
}

DWORD WINAPI ConnectionThread(LPVOID parameter)
{
    // The parameter must be a CMBusChannelBranch that outlives the thread; the machine uses it
    // until End.
    CMBusChannelBranch& channel = *static_cast<CMBusChannelBranch*>(parameter);
    CMBusLinkOpener opener(channel);
    CMBusConnectionMachine machine(channel, opener);
    machine.Begin();
    // Counted in only after Begin, so communication start waits for each channel's first
    // connection attempt.
    CMBusThreadCountGuard counted;
    while (IsMBusRunning())
    {
        machine.Step();
        MBusSleep(ConnectionStep);
    }
    // Runs after the loop while the guard still counts the thread, so communication stop waits
    // until the link is closed.
    machine.End();
    return 0;
}
