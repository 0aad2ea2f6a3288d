// The life of one channel's link, one pass every ConnectionStep ms on the channel's
// connection thread: connect at once or on demand, close an idle on-demand link, wait
// and reconnect after a failure, and follow the channel's enabled flag. The link is
// closed only under the channel lock, so never under a running exchange; it is opened
// without it, since an exchange holds the lock while it waits for an on-demand open.
#pragma once

#include <windows.h>

class CMBusChannelBranch;
class CMBusLinkOpener;

inline constexpr DWORD ConnectionStep = 50;

class CMBusConnectionMachine
{
public:
    CMBusConnectionMachine(CMBusChannelBranch& channel, CMBusLinkOpener& opener);

    // Before the thread counts in: a channel that is not on demand opens at once.
    void Begin();
    // One pass of the state machine.
    void Step();
    // The running flag was cleared: state 5, link closed.
    void End();

private:
    void Open();
    // Closes the link and sets the state in one step under the channel lock, so an
    // exchange never finds the state "connected" without a link.
    void CloseTo(int linkState);
    void Trace(const char* text);

    CMBusChannelBranch& m_channel;
    CMBusLinkOpener& m_opener;
    DWORD m_reconnectStart = 0;
};

// Thread routine; the parameter is the channel branch. Counts itself in after its first
// connection attempt and out at its end.
DWORD WINAPI ConnectionThread(LPVOID channel);
