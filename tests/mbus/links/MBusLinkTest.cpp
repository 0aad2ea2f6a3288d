// Channel links: the COM port's line settings and time-outs, the host resolution with
// its cache, and real TCP and UDP links over loopback.
#include "../master/FakeMBusLink.h"

#include "mbus/links/MBusHostResolver.h"
#include "mbus/links/MBusLinkOpener.h"
#include "mbus/links/MBusSerialSettings.h"
#include "mbus/links/MBusSocketIo.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// These are the expected DCB bit-field words below bit 15, as Flags reads them. FlagParity is the
// fParity bit, which the parity cases add.
constexpr DWORD FlagParity = 0x0002;
constexpr DWORD FlagsPlain = 0x4011;
constexpr DWORD FlagsHandshake = 0x501D;

// DCB bit fields cannot be addressed, so the DWORD after BaudRate, where they are packed, is
// copied out whole.
DWORD Flags(const DCB& dcb)
{
    DWORD flags;
    std::memcpy(&flags, reinterpret_cast<const BYTE*>(&dcb.BaudRate) + sizeof dcb.BaudRate, sizeof flags);
    return flags;
}

struct DcbCase
{
    const char* name;
    int baudIndex, dataBits, stopBits, parity, handshake;
    DWORD baudRate;
    BYTE byteSize, stopCode, parityCode;
    DWORD flags;
};

// The DCB starts with values the settings must override or keep: 4800 baud, ONE5STOPBITS, XOFF
// output, RTS handshake and parity checking. In the cases, an out-of-range baud index or stop-bit
// setting leaves the preset field alone, and 5 data bits become 8.
TEST(MBusSerialSettings, DcbFollowsTheChannelSettings)
{
    const DcbCase cases[] = {
        {"2400 8E1", 3, 8, 0, 2, 0, 2400, 8, 0, 2, FlagsPlain | FlagParity},
        {"data bits 5 give 8", 5, 5, 0, 0, 0, 9600, 8, 0, 0, FlagsPlain},
        {"7 data bits", 5, 7, 2, 1, 0, 9600, 7, 2, 1, FlagsPlain | FlagParity},
        {"baud index 12 keeps the rate", 12, 8, 0, 0, 0, 4800, 8, 0, 0, FlagsPlain},
        {"stop bits 3 keep the setting", 3, 8, 3, 0, 0, 2400, 8, 1, 0, FlagsPlain},
        {"handshake 1", 3, 8, 0, 0, 1, 2400, 8, 0, 0, FlagsHandshake},
    };
    for (const DcbCase& c : cases)
    {
        CMBusChannelBranch channel;
        channel.baudRateIndex = c.baudIndex;
        channel.dataBits = c.dataBits;
        channel.stopBits = c.stopBits;
        channel.parity = c.parity;
        channel.handshake = c.handshake;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 4800;
        dcb.StopBits = 1;
        dcb.fOutX = 1; // cleared
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fParity = 1;
        ApplySerialSettings(channel, dcb);
        EXPECT_EQ(dcb.BaudRate, c.baudRate) << c.name;
        EXPECT_EQ(dcb.ByteSize, c.byteSize) << c.name;
        EXPECT_EQ(dcb.StopBits, c.stopCode) << c.name;
        EXPECT_EQ(dcb.Parity, c.parityCode) << c.name;
        // The mask drops the reserved bits from bit 15 up.
        EXPECT_EQ(Flags(dcb) & 0x7FFF, c.flags) << c.name;
        EXPECT_EQ(dcb.XonLim, 0x555) << c.name;
        EXPECT_EQ(dcb.XonChar, 0x11) << c.name;
    }
}

// A ReadIntervalTimeout of MAXDWORD with zero read totals makes ReadFile return at once with
// whatever has arrived. The write multiplier is the time of one 11-bit character rounded up: 11000
// / 2400 = 4.6 gives 5 and 11000 / 300 = 36.7 gives 37, while 115200 baud still gives 1.
TEST(MBusSerialSettings, WritesAreBoundedByTheirWireTime)
{
    const COMMTIMEOUTS at2400 = MakeSerialTimeouts(2400);
    EXPECT_EQ(at2400.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(at2400.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(at2400.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(at2400.WriteTotalTimeoutMultiplier, 5u); // 11 bits at 2400 baud: 4.6 ms
    EXPECT_EQ(at2400.WriteTotalTimeoutConstant, SerialWriteTimeoutConstant);
    EXPECT_EQ(MakeSerialTimeouts(115200).WriteTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(MakeSerialTimeouts(300).WriteTotalTimeoutMultiplier, 37u);
}

CMBusHostEntry IPv4Entry(const char* address)
{
    CMBusHostEntry entry;
    entry.address = inet_addr(address);
    return entry;
}

// A resolver whose result the test sets: it counts calls and hands back entries only when error is
// 0.
class CScriptedResolver : public CMBusHostResolver
{
public:
    int Resolve(const char*, int, std::vector<CMBusHostEntry>& found) override
    {
        ++calls;
        found = error == 0 ? entries : std::vector<CMBusHostEntry>{};
        return error;
    }
    int calls = 0;
    int error = 0;
    std::vector<CMBusHostEntry> entries{IPv4Entry("10.1.2.3")};
};

// The scripted resolver is installed for the fixture's lifetime, and the previous resolver is
// restored on destruction. resolver is declared before m_previous, so it already exists when its
// address is installed.
class MBusLinkResolveTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    MBusLinkResolveTest() : m_previous(CMBusHostResolver::SetInstance(&resolver))
    {
        channel.SetName("c1");
        channel.host = "meters.example";
        channel.port = 10001;
        channel.dnsCacheTime = 60000;
    }
    ~MBusLinkResolveTest() override { CMBusHostResolver::SetInstance(m_previous); }

    CScriptedResolver resolver;
    CMBusLinkOpener opener{channel};

private:
    CMBusHostResolver* m_previous;
};

// At 59000 ms after the first lookup, the 60000 ms cache still serves the address. After 2000 ms
// more the cache time has passed, and a second lookup follows.
TEST_F(MBusLinkResolveTest, CachedAddressIsReusedWithinTheCacheTime)
{
    EXPECT_TRUE(opener.ResolveAddress());
    time.m_tick += 59000;
    EXPECT_TRUE(opener.ResolveAddress());
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_TRUE(trace.Contains("ResolveAddress IPv4: c1: Hostname: meters.example, Host IP: 10.1.2.3, Port: 10001"));
    EXPECT_TRUE(trace.Contains(
        "ResolveAddress IPv4 via dsn cache: c1: Hostname: meters.example, Host IP: 10.1.2.3, Port: 10001"));
    time.m_tick += 2000;
    EXPECT_TRUE(opener.ResolveAddress());
    EXPECT_EQ(resolver.calls, 2);
}

// A cache time of 0 forces a lookup. When that lookup fails, the call still succeeds with the
// address from the first lookup, and the failure is traced with its Winsock code.
TEST_F(MBusLinkResolveTest, FailedLookupFallsBackToTheLastGoodAddress)
{
    EXPECT_TRUE(opener.ResolveAddress());
    channel.dnsCacheTime = 0;
    resolver.error = WSAHOST_NOT_FOUND;
    EXPECT_TRUE(opener.ResolveAddress());
    EXPECT_EQ(channel.resolvedAddress, inet_addr("10.1.2.3"));
    EXPECT_TRUE(trace.Contains("ResolveAddress: c1: Host not found (11001)"));
}

// Entries that are no IPv4 address of the usual length are traced as the walk passes
// them; the first usable one is taken and the rest are not looked at.
TEST_F(MBusLinkResolveTest, UnusualLookupEntriesAreTracedBeforeTheAddressTaken)
{
    // An IPv6 entry and an IPv4 entry of length 8 come before the usable entry. The IPv6 entry
    // repeated after it must not show in the trace.
    CMBusHostEntry other;
    other.family = AF_INET6;
    other.addressLength = 28;
    CMBusHostEntry shortIPv4 = IPv4Entry("10.9.9.9");
    shortIPv4.addressLength = 8;
    resolver.entries = {other, shortIPv4, IPv4Entry("10.1.2.4"), other};
    EXPECT_TRUE(opener.ResolveAddress());
    EXPECT_EQ(channel.resolvedAddress, inet_addr("10.1.2.4"));
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{
                                 " - ResolveAddress: c1: ",
                                 " - Error: Other  2",
                                 " - ResolveAddress IPv4: c1: Hostname: meters.example, Host IP: 10.1.2.4, Port: 10001",
                             }));

    // Without a usable entry the lookup traces only its entries and takes no address.
    resolver.entries = {other};
    channel.dnsCacheTime = 0;
    channel.resolvedPort = 0;
    EXPECT_FALSE(opener.ResolveAddress());
    EXPECT_EQ(trace.Lines().back(), " - ResolveAddress: c1: ");
}

// A host that never resolved fails. Then a literal address with port 0 fails without reaching the
// resolver, so the call count stays at 1.
TEST_F(MBusLinkResolveTest, NeverResolvedOrPortZeroFails)
{
    resolver.error = WSANO_DATA;
    EXPECT_FALSE(opener.ResolveAddress());
    EXPECT_TRUE(trace.Contains("No data record found (11004)"));
    channel.host = "127.0.0.1";
    channel.port = 0;
    EXPECT_FALSE(opener.ResolveAddress());
    EXPECT_EQ(resolver.calls, 1);
}

// For link types 1 and 3, OpenLink clears the error and connect-request flags and stamps the
// activity tick with the current fake time. It opens nothing and traces nothing.
TEST_F(MBusLinkResolveTest, OtherLinkTypesOpenNothing)
{
    for (int type : {1, 3})
    {
        channel.linkType = type;
        channel.linkError = true;
        channel.connectRequest = true;
        EXPECT_FALSE(opener.OpenLink());
        EXPECT_FALSE(channel.linkError);
        EXPECT_FALSE(channel.connectRequest);
        EXPECT_EQ(channel.lastActivityTick, time.m_tick.load());
    }
    EXPECT_EQ(trace.Text(), "");
}

// The test expects COM77 to be absent. Opening it fails with Win32 error 2, which is traced, and
// no link is kept.
TEST_F(MBusLinkResolveTest, MissingComPortFailsWithItsError)
{
    channel.linkType = MBusLinkType::Serial;
    channel.comPort = 77;
    EXPECT_FALSE(opener.OpenLink());
    EXPECT_TRUE(trace.Contains("c1: Could not open COM77 (error code 2)"));
    EXPECT_FALSE(channel.link);
}

// Winsock and a loopback peer for the socket tests.
class MBusSocketLinkTest : public ::testing::Test
{
protected:
    // Each test starts Winsock, and the destructor cleans it up only after the link and both
    // sockets are closed.
    MBusSocketLinkTest()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        channel.SetName("c1");
        channel.host = "127.0.0.1";
    }
    ~MBusSocketLinkTest() override
    {
        opener.CloseLink();
        CloseSocket(peer);
        CloseSocket(listener);
        WSACleanup();
    }

    // A bound socket of the kind on a loopback port; listening for TCP.
    int Bind(int type)
    {
        listener = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (type == SOCK_STREAM)
            listen(listener, 1);
        int size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

    // Reads until count bytes arrived, a read failed or a second passed.
    std::vector<BYTE> ReadLink(int count)
    {
        std::vector<BYTE> bytes;
        BYTE buffer[300];
        for (int i = 0; i < 1000 && static_cast<int>(bytes.size()) < count; ++i)
        {
            const int read = channel.link->Read(buffer, sizeof buffer);
            if (read < 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + read);
            Sleep(1);
        }
        return bytes;
    }

    CTraceCapture trace{1};
    CMBusChannelBranch channel;
    CMBusLinkOpener opener{channel};
    SOCKET listener = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;
};

// Once the request has reached the peer, a Read with nothing pending returns 0. After the peer
// closes, Read is polled until it gives -1.
TEST_F(MBusSocketLinkTest, TcpCarriesBytesAndAPeerCloseIsAReadError)
{
    channel.linkType = MBusLinkType::Tcp;
    channel.port = Bind(SOCK_STREAM);
    ASSERT_TRUE(opener.OpenLink());
    peer = accept(listener, nullptr, nullptr);
    ASSERT_NE(peer, INVALID_SOCKET);
    const BYTE request[] = {0x10, 0x40, 0x05, 0x45, 0x16};
    EXPECT_EQ(channel.link->Write(request, 5), 5);
    char received[5] = {};
    EXPECT_EQ(recv(peer, received, 5, 0), 5);
    EXPECT_EQ(std::memcmp(received, request, 5), 0);
    BYTE nothing[4];
    EXPECT_EQ(channel.link->Read(nothing, 4), 0);
    send(peer, "\xE5", 1, 0);
    EXPECT_EQ(ReadLink(1), std::vector<BYTE>{0xE5});
    CloseSocket(peer);
    int result = 0;
    for (int i = 0; i < 1000 && (result = channel.link->Read(nothing, 4)) == 0; ++i)
        Sleep(1);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(trace.Contains("c1: Tcp Connecting to 127.0.0.1, Port "));
    EXPECT_TRUE(trace.Contains("c1: Connected"));
}

// Closing the listener right after binding leaves nobody listening on the port, so the connect is
// refused.
TEST_F(MBusSocketLinkTest, RefusedConnectTracesItsCode)
{
    channel.linkType = MBusLinkType::Tcp;
    channel.port = Bind(SOCK_STREAM);
    CloseSocket(listener);
    EXPECT_FALSE(opener.OpenLink());
    EXPECT_FALSE(channel.link);
    EXPECT_TRUE(trace.Contains("c1: WSAError (10061) WSAECONNREFUSED"));
}

// The listener has a backlog of 1 and never accepts, so 64 non-blocking connects fill it. The
// link's connect then waits until it times out. The elapsed time must lie between ConnectTimeout -
// 100 and ConnectTimeout + 3000 ms.
TEST_F(MBusSocketLinkTest, ConnectToAFullBacklogEndsWithinItsBound)
{
    channel.linkType = MBusLinkType::Tcp;
    channel.port = Bind(SOCK_STREAM);
    // Connections the listener never accepts, until its backlog is full.
    std::vector<SOCKET> waiting;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons(static_cast<USHORT>(channel.port));
    for (int i = 0; i < 64; ++i)
    {
        SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(client, FIONBIO, &nonBlocking);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        waiting.push_back(client);
    }
    const DWORD start = GetTickCount();
    const bool opened = opener.OpenLink();
    const DWORD elapsed = GetTickCount() - start;
    for (SOCKET& client : waiting)
        CloseSocket(client);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(trace.Contains("c1: WSAError (10060) WSAETIMEDOUT"));
    EXPECT_GE(elapsed, ConnectTimeout - 100);
    EXPECT_LT(elapsed, ConnectTimeout + 3000);
}

TEST_F(MBusSocketLinkTest, UdpSendsAndReceivesDatagrams)
{
    channel.linkType = MBusLinkType::Udp;
    channel.port = Bind(SOCK_DGRAM);
    ASSERT_TRUE(opener.OpenLink());
    const BYTE request[] = {0x10, 0x5B, 0x05, 0x60, 0x16};
    EXPECT_EQ(channel.link->Write(request, 5), 5);
    char received[16];
    sockaddr_in from{};
    int size = sizeof from;
    // recvfrom reports the link's own address, which is where the answer is sent back.
    EXPECT_EQ(recvfrom(listener, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &size), 5);
    sendto(listener, "\xE5", 1, 0, reinterpret_cast<sockaddr*>(&from), size);
    EXPECT_EQ(ReadLink(1), std::vector<BYTE>{0xE5});
    EXPECT_TRUE(trace.Contains("c1: Udp Connecting to 127.0.0.1"));
    opener.CloseLink();
    EXPECT_FALSE(channel.link);
}

// A datagram larger than the room a read offers is lost, but the link is sound: the read
// says so apart from an error, and the next datagram reads.
TEST_F(MBusSocketLinkTest, UdpDatagramTooLargeIsNoReadError)
{
    channel.linkType = MBusLinkType::Udp;
    channel.port = Bind(SOCK_DGRAM);
    ASSERT_TRUE(opener.OpenLink());
    const BYTE request[] = {0x10, 0x5B, 0x05, 0x60, 0x16};
    ASSERT_EQ(channel.link->Write(request, 5), 5);
    char received[16];
    sockaddr_in from{};
    int size = sizeof from;
    ASSERT_EQ(recvfrom(listener, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &size), 5);
    // The 400 bytes exceed the 300-byte read buffer, so the read is expected to report
    // LinkReadOversize instead of data.
    const std::string large(400, '\x68');
    ASSERT_EQ(sendto(listener, large.data(), static_cast<int>(large.size()), 0, reinterpret_cast<sockaddr*>(&from), size),
              400);
    BYTE buffer[300];
    int result = 0;
    for (int i = 0; i < 1000 && (result = channel.link->Read(buffer, sizeof buffer)) == 0; ++i)
        Sleep(1);
    EXPECT_EQ(result, LinkReadOversize);
    sendto(listener, "\xE5", 1, 0, reinterpret_cast<sockaddr*>(&from), size);
    EXPECT_EQ(ReadLink(1), std::vector<BYTE>{0xE5});
}

} // namespace
