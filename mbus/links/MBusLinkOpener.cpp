/*
 * Opens a channel's link. OpenLink picks ConnectSocket or OpenSerialPort by link type; each first
 * drops the current link and only at the end of a successful open moves a new socket or serial
 * link into the channel. ConnectSocket relies on ResolveAddress to fill the channel's resolved
 * address and port, from a dotted literal, from an earlier lookup still inside the DNS cache time,
 * or from the installed resolver. A non-blocking connect bounded by select then gives up after
 * ConnectTimeout, and every step is written through Trace at link level.
 */
#include "mbus/links/MBusLinkOpener.h"

#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"
#include "mbus/links/MBusHostResolver.h"
#include "mbus/links/MBusSerialLink.h"
#include "mbus/links/MBusSerialSettings.h"
#include "mbus/links/MBusSocketIo.h"
#include "mbus/links/MBusSocketLink.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/trace/TraceLog.h"

#include <winsock2.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// ResolveAddress refuses a port outside 1..MaxPort before it looks at the host.
constexpr int MaxPort = 65535;
// vsnprintf cuts a longer trace line to TraceTextSize - 1 characters.
constexpr int TraceTextSize = 512;

// The address is in network byte order, as it is stored in the channel's resolved address.
std::string DottedAddress(ULONG address)
{
    in_addr in{};
    in.s_addr = address;
    return inet_ntoa(in);
}

// connect bounded by ConnectTimeout; 0 or the WSA error code. The socket is blocking
// again afterwards.
int ConnectBounded(SOCKET socket, const sockaddr_in& peer)
{
    // Non-blocking, so connect returns at once and select can bound the wait; a UDP connect only
    // records the peer and returns 0 without waiting.
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
    int error = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == SOCKET_ERROR)
    {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
        {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket, &writable);
            FD_SET(socket, &failed);
            // The milliseconds are split into seconds and microseconds: 5000 gives 5 s and 0 µs,
            // and 2500 would give 2 s and 500000 µs.
            timeval wait{static_cast<long>(ConnectTimeout / 1000), static_cast<long>(ConnectTimeout % 1000) * 1000};
            // A socket that turns writable has connected; one in the except set has failed.
            const int ready = select(0, nullptr, &writable, &failed, &wait);
            if (ready == 0)
                error = WSAETIMEDOUT;
            else if (ready == SOCKET_ERROR)
                error = WSAGetLastError();
            else
            {
                int soError = 0;
                int size = sizeof soError;
                getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
                // A failure with SO_ERROR still 0 is reported as refused, so a failed connect
                // never yields 0; writable with SO_ERROR 0 yields 0, connected.
                error = FD_ISSET(socket, &failed) && soError == 0 ? WSAECONNREFUSED : soError;
            }
        }
    }
    // Every path comes here, so the link is always handed a blocking socket.
    u_long blocking = 0;
    ioctlsocket(socket, FIONBIO, &blocking);
    return error;
}
} // namespace

void CMBusLinkOpener::Trace(const char* format, ...)
{
    char text[TraceTextSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // No channel or device is passed, so callers put the channel's name into the text themselves.
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, text, TraceLevelLink);
}

bool CMBusLinkOpener::OpenLink()
{
    bool opened = false;
    if (m_channel.linkType == MBusLinkType::Tcp || m_channel.linkType == MBusLinkType::Udp)
        opened = ConnectSocket();
    else if (m_channel.linkType == MBusLinkType::Serial)
        opened = OpenSerialPort();
    // Stamped after the attempt whatever its result, so idle and reconnect timing counts from this
    // attempt.
    m_channel.lastActivityTick = CurrentTickCount();
    m_channel.linkError = false;
    m_channel.connectRequest = false;
    return opened;
}

void CMBusLinkOpener::CloseLink()
{
    m_channel.link.reset();
}

bool CMBusLinkOpener::ConnectSocket()
{
    // The old link is destroyed first, closing its socket or port before a new one is opened.
    CloseLink();
    const bool stream = m_channel.linkType == MBusLinkType::Tcp;
    const CString name = m_channel.GetName();
    const CString& host = m_channel.host;
    // Only IPv4 sockets, matching ResolveAddress, which takes only AF_INET entries.
    SOCKET socket = stream ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    Trace("%s: %s Connecting to %s, Port %d", name.GetString(), stream ? "Tcp" : "Udp", host.GetString(),
          m_channel.port);
    if (socket == INVALID_SOCKET)
    {
        Trace("%s: INVALID SOCKET", name.GetString());
        return false;
    }
    // The socket exists before resolution, so it must be closed on this failure.
    if (!ResolveAddress())
    {
        Trace("%s: Couldn't resolve the address", name.GetString());
        CloseSocket(socket);
        return false;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Already in network byte order; ResolveAddress stores htons of the port.
    peer.sin_port = m_channel.resolvedPort;
    peer.sin_addr.s_addr = m_channel.resolvedAddress;
    const int error = ConnectBounded(socket, peer);
    if (error != 0)
    {
        Trace("%s: WSAError (%d) %s", name.GetString(), error, GetWsaErrorName(error));
        CloseSocket(socket);
        return false;
    }
    Trace("%s: Connected", name.GetString());
    // The link now owns the socket and closes it when destroyed.
    m_channel.link = std::make_unique<CMBusSocketLink>(socket, stream);
    return true;
}

bool CMBusLinkOpener::ResolveAddress()
{
    if (m_channel.port < 1 || m_channel.port > MaxPort)
        return false;
    const CString name = m_channel.GetName();
    const CString& host = m_channel.host;
    const USHORT port = htons(static_cast<USHORT>(m_channel.port));
    // A literal address is taken as it is, with no lookup, and does not stamp lastResolveTick.
    const ULONG dotted = inet_addr(host.GetString());
    if (dotted != INADDR_NONE)
    {
        m_channel.resolvedAddress = dotted;
        m_channel.resolvedPort = port;
        return true;
    }
    // Reuse needs an earlier successful lookup, a cache time above 0 and that time not yet run
    // out: with dnsCacheTime 60000 and a lookup 10 s ago, the stored address is used.
    const bool cached =
        m_channel.lastResolveTick != 0 && m_channel.dnsCacheTime > 0 &&
        !IsTimeoutElapsed(m_channel.lastResolveTick, static_cast<DWORD>(m_channel.dnsCacheTime), CurrentTickCount());
    if (cached)
    {
        Trace("ResolveAddress IPv4 via dsn cache: %s: Hostname: %s, Host IP: %s, Port: %d", name.GetString(),
              host.GetString(), DottedAddress(m_channel.resolvedAddress).c_str(), m_channel.port);
        // htons of a port from 1 to 65535 is never 0, so a nonzero resolved port means an address
        // was stored.
        return m_channel.resolvedPort != 0;
    }
    std::vector<CMBusHostEntry> entries;
    const int error = CMBusHostResolver::GetInstance().Resolve(host.GetString(), m_channel.port, entries);
    if (error == 0)
    {
        // The first IPv4 address is taken; every entry before it that is none is traced.
        for (const CMBusHostEntry& entry : entries)
        {
            // Entries that are not IPv4, or have another address length, are traced and skipped.
            if (entry.family != AF_INET)
                Trace("ResolveAddress: %s: ", name.GetString());
            else if (entry.addressLength != sizeof(sockaddr_in))
                Trace("Error: Other % ld", static_cast<long>(AF_INET));
            else
            {
                m_channel.resolvedAddress = entry.address;
                m_channel.resolvedPort = port;
                // Only a lookup that finds an IPv4 address starts the cache window.
                m_channel.lastResolveTick = CurrentTickCount();
                Trace("ResolveAddress IPv4: %s: Hostname: %s, Host IP: %s, Port: %d", name.GetString(),
                      host.GetString(), DottedAddress(entry.address).c_str(), m_channel.port);
                break;
            }
        }
    }
    else if (error == WSAHOST_NOT_FOUND)
        Trace("ResolveAddress: %s: Host not found (11001)", name.GetString());
    else if (error == WSANO_DATA)
        Trace("ResolveAddress: %s: No data record found (11004)", name.GetString());
    else
        Trace("ResolveAddress: %s: Function failed with error: %ld", name.GetString(), static_cast<long>(error));
    // A lookup that fails, or lists no IPv4 entry, leaves the fields as they were: true on a
    // channel resolved before, false while its resolved port is still 0.
    return m_channel.resolvedPort != 0;
}

bool CMBusLinkOpener::OpenSerialPort()
{
    CloseLink();
    const CString name = m_channel.GetName();
    Trace("%s: Is opening COM%d", name.GetString(), m_channel.comPort);
    char device[32];
    // The \\.\COMn device form also opens ports numbered above 9.
    std::snprintf(device, sizeof device, "\\\\.\\COM%d", m_channel.comPort);
    // Share mode 0 asks for exclusive access, so a port held by another process fails here.
    HANDLE port = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (port == INVALID_HANDLE_VALUE)
    {
        Trace("%s: Could not open COM%d (error code %d)", name.GetString(), m_channel.comPort,
              static_cast<int>(GetLastError()));
        return false;
    }
    // The link owns the handle from here, so the failure return below closes it through the
    // destructor.
    auto link = std::make_unique<CMBusSerialLink>(port);
    // An unknown parity code is replaced by 0 in the channel's own setting, not only in the DCB.
    if (m_channel.parity > MaxParityCode)
        m_channel.parity = 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The comma operator applies the settings only after GetCommState succeeded, then tests
    // SetCommState's result.
    if (!GetCommState(port, &dcb) || (ApplySerialSettings(m_channel, dcb), !SetCommState(port, &dcb)))
    {
        Trace("%s: Could not set port parameters for COM%d", name.GetString(), m_channel.comPort);
        return false;
    }
    SetupComm(port, SerialInputQueue, SerialOutputQueue);
    COMMTIMEOUTS current{};
    if (GetCommTimeouts(port, &current))
    {
        // Built from the baud rate actually in the DCB: at 9600 the multiplier is ceil(11000 /
        // 9600) = 2 ms per byte, so a 100-byte write may take 200 + 500 = 700 ms.
        COMMTIMEOUTS timeouts = MakeSerialTimeouts(dcb.BaudRate);
        SetCommTimeouts(port, &timeouts);
    }
    Trace("%s: COM%d was opened", name.GetString(), m_channel.comPort);
    m_channel.link = std::move(link);
    return true;
}
