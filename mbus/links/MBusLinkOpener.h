// Opens and closes a channel's link of its configured type (TCP, UDP or a COM port),
// resolving the host through a per-channel cache, and puts the open link into the
// channel. Run by the channel's connection thread only; every step an operator needs
// to follow is traced at level 1 with the channel's name. Sockets need Winsock running:
// StartCommunication holds it while the connection threads run.
#pragma once

#include <windows.h>

class CMBusChannelBranch;

// A TCP connect waits at most this long.
inline constexpr DWORD ConnectTimeout = 5000;

class CMBusLinkOpener
{
public:
    explicit CMBusLinkOpener(CMBusChannelBranch& channel) : m_channel(channel) {}
    virtual ~CMBusLinkOpener() = default;

    // Opens the link; stamps the last activity and clears the link-error and
    // connect-request flags whatever the result.
    virtual bool OpenLink();
    virtual void CloseLink();
    bool ConnectSocket();
    bool OpenSerialPort();
    // Fills the channel's resolved address from host and port; true when an address is
    // known (also the last good one after a failed lookup).
    bool ResolveAddress();

private:
    void Trace(const char* format, ...);

    CMBusChannelBranch& m_channel;
};
