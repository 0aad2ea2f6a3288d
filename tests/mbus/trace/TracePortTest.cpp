// The trace port in process: the record layout, the held buffer and its overflow, and
// the port's thread started by communication start on a free loopback port, with real
// clients that read, stall or come second.
#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/trace/TracePort.h"
#include "mbus/trace/TracePortAcceptor.h"
#include "tests/mbus/MBusTestSupport.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

namespace
{
// A client of the port: blocking reads bounded by a time-out.
class TraceClient
{
public:
    explicit TraceClient(USHORT port, int receiveBuffer = 0)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (receiveBuffer > 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
        DWORD timeout = 3000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(port);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    }
    ~TraceClient() { closesocket(m_socket); }
    TraceClient(const TraceClient&) = delete;
    TraceClient& operator=(const TraceClient&) = delete;

    bool Connected() const { return m_connected; }
    // The next record after its length field; false when none came.
    bool ReadRecord(std::string& record)
    {
        std::string length;
        if (!ReadExactly(4, length))
            return false;
        const auto size = static_cast<std::uint32_t>(static_cast<BYTE>(length[0]) | static_cast<BYTE>(length[1]) << 8 |
                                                     static_cast<BYTE>(length[2]) << 16 |
                                                     static_cast<std::uint32_t>(static_cast<BYTE>(length[3])) << 24);
        return ReadExactly(size, record);
    }
    // Reads until the server closes the connection; true when it did within the time-out.
    bool DrainUntilClosed()
    {
        char buffer[65536];
        for (;;)
        {
            const int got = recv(m_socket, buffer, sizeof buffer, 0);
            if (got == 0)
                return true;
            if (got < 0)
                return WSAGetLastError() != WSAETIMEDOUT;
        }
    }

private:
    bool ReadExactly(size_t count, std::string& bytes)
    {
        bytes.resize(count);
        for (size_t got = 0; got < count;)
        {
            const int n = recv(m_socket, &bytes[got], static_cast<int>(count - got), 0);
            if (n <= 0)
                return false;
            got += n;
        }
        return true;
    }

    SOCKET m_socket = INVALID_SOCKET;
    bool m_connected = false;
};

struct Nodes
{
    Nodes()
    {
        channel.SetName("C1");
        device.SetName("D1");
    }
    CMBusChannelBranch channel;
    CMBusDeviceBranch device;
};

const std::regex StampForm("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}");

// Communication started with the port on a free loopback port, stopped at the end.
class TracePortRun
{
public:
    explicit TracePortRun(const char* bindAddress = DefaultTraceBindAddress, DWORD port = 0)
    {
        InitializeMBusLocks();
        CTracePortSettings settings;
        settings.enabled = true;
        settings.port = port;
        settings.bindAddress = bindAddress;
        StartCommunication(nullptr, settings);
        for (int i = 0; i < 100 && GetTracePortListeningPort() == 0; ++i)
            Sleep(10);
    }
    ~TracePortRun() { Stop(); }

    // How long the stop took, ms.
    DWORD Stop()
    {
        if (!IsMBusRunning())
            return 0;
        const DWORD start = GetTickCount();
        StopCommunication();
        return GetTickCount() - start;
    }
    // The port, once the thread listens again (up to a second).
    USHORT WaitForListening() const
    {
        for (int i = 0; i < 100 && GetTracePortListeningPort() == 0; ++i)
            Sleep(10);
        return GetTracePortListeningPort();
    }
};

TEST(TracePortRecord, LayoutWithAndWithoutDevice)
{
    InitializeMBusLocks();
    CreateTracePortBuffer();
    Nodes nodes;
    const BYTE frame[] = {0x10, 0x5B, 0x01, 0x5C, 0x16};
    SendTracePortRecord(&nodes.channel, &nodes.device, frame, 5, 1);
    SendTracePortRecord(&nodes.channel, nullptr, frame + 1, 2, 0);
    const std::string held = GetHeldTracePortBytes();
    FreeTracePortBuffer();

    ASSERT_EQ(held.size(), 4u + 37 + 4 + 32);
    EXPECT_EQ(held.substr(0, 4), std::string("\x25\x00\x00\x00", 4));
    EXPECT_TRUE(std::regex_match(held.substr(4, 23), StampForm)) << held.substr(4, 23);
    EXPECT_EQ(held.substr(27, 14), std::string("\\\\C1\\D1\\>\x10\x5B\x01\x5C\x16", 14));
    EXPECT_EQ(held.substr(41, 4), std::string("\x20\x00\x00\x00", 4));
    EXPECT_EQ(held.substr(68), "\\\\C1\\\\<\x5B\x01");
    // Without a buffer nothing is held.
    SendTracePortRecord(&nodes.channel, &nodes.device, frame, 5, 1);
    EXPECT_EQ(GetHeldTracePortBytes(), "");
}

TEST(TracePortRecord, WithoutAClientTheHeldRecordsAreDroppedBeforeTheyReachTheBufferSize)
{
    InitializeMBusLocks();
    CreateTracePortBuffer();
    Nodes nodes;
    const BYTE bytes[300] = {};
    const size_t recordSize = 4 + 23 + 2 + 2 + 1 + 2 + 2 + 300;
    const size_t fits = (TracePortBufferSize - 1) / recordSize;
    for (size_t i = 0; i < fits; ++i)
        SendTracePortRecord(&nodes.channel, &nodes.device, bytes, 300, 0);
    EXPECT_EQ(GetHeldTracePortBytes().size(), fits * recordSize);
    SendTracePortRecord(&nodes.channel, &nodes.device, bytes, 300, 0);
    EXPECT_EQ(GetHeldTracePortBytes().size(), recordSize);
    FreeTracePortBuffer();
}

TEST(TracePortThread, HeldRecordsFirstThenNewOnesThenKeepAlives)
{
    TracePortRun run;
    const USHORT port = run.WaitForListening();
    ASSERT_NE(port, 0);
    Nodes nodes;
    const BYTE first[] = {0x10, 0x40, 0x01, 0x41, 0x16};
    SendTracePortRecord(&nodes.channel, &nodes.device, first, 5, 1);

    TraceClient client(port);
    ASSERT_TRUE(client.Connected());
    std::string record;
    ASSERT_TRUE(client.ReadRecord(record));
    EXPECT_EQ(record.substr(23), std::string("\\\\C1\\D1\\>\x10\x40\x01\x41\x16", 14));
    const BYTE answer[] = {0xE5};
    SendTracePortRecord(&nodes.channel, &nodes.device, answer, 1, 0);
    ASSERT_TRUE(client.ReadRecord(record));
    EXPECT_EQ(record.substr(23), "\\\\C1\\D1\\<\xE5");
    // A keep-alive: a record of length 0, about every 5.1 s.
    const DWORD start = GetTickCount();
    ASSERT_TRUE(client.ReadRecord(record) || client.ReadRecord(record));
    EXPECT_EQ(record, "");
    EXPECT_LE(GetTickCount() - start, TracePortKeepAliveInterval + 1000);
    EXPECT_LT(run.Stop(), 1000u);
}

TEST(TracePortThread, RecordsMadeWhileEarlierOnesAreSentArriveWholeAndInOrder)
{
    TracePortRun run;
    TraceClient client(run.WaitForListening());
    ASSERT_TRUE(client.Connected());
    // Batches with pauses between them: the thread takes and sends the held records many
    // times over while new ones are made. Less than the buffer size in all: nothing drops.
    Nodes nodes;
    const int count = 8000;
    for (int i = 0; i < count; ++i)
    {
        const BYTE number[] = {static_cast<BYTE>(i), static_cast<BYTE>(i >> 8)};
        SendTracePortRecord(&nodes.channel, &nodes.device, number, sizeof number, 0);
        if (i % 400 == 0)
            Sleep(2);
    }
    std::string record;
    for (int i = 0; i < count; ++i)
    {
        do
            ASSERT_TRUE(client.ReadRecord(record)) << "record " << i;
        while (record.empty()); // a keep-alive
        const std::string number = {static_cast<char>(i), static_cast<char>(i >> 8)};
        ASSERT_EQ(record.substr(23), "\\\\C1\\D1\\<" + number) << "record " << i;
    }
}

TEST(TracePortThread, OneClientAtATimeAndAStalledClientIsDroppedWithoutSlowingTheExchanges)
{
    TracePortRun run;
    const USHORT port = run.WaitForListening();
    ASSERT_NE(port, 0);
    TraceClient staller(port, 4096);
    ASSERT_TRUE(staller.Connected());
    for (int i = 0; i < 50 && GetTracePortListeningPort() != 0; ++i)
        Sleep(10);
    TraceClient second(port);
    EXPECT_FALSE(second.Connected());

    // The staller never reads: once the socket buffers are full, records pile up until
    // the held bytes overflow and the client is dropped; the exchanges never wait for it.
    Nodes nodes;
    const BYTE bytes[300] = {};
    const int batch = 1000;
    for (int sent = 0; sent < 200 * batch && GetTracePortListeningPort() == 0; sent += batch)
    {
        for (int i = 0; i < batch; ++i)
            SendTracePortRecord(&nodes.channel, &nodes.device, bytes, 300, 0);
        Sleep(10);
    }
    EXPECT_TRUE(staller.DrainUntilClosed());
    // Listening again after the pause (port 0 asks for a new free port each time).
    const USHORT again = run.WaitForListening();
    ASSERT_NE(again, 0);
    TraceClient third(again);
    EXPECT_TRUE(third.Connected());
    EXPECT_LT(run.Stop(), 1000u);
}

TEST(TracePortThread, StopsWithinASecondWhileListeningOrWithAStalledClient)
{
    {
        TracePortRun listening;
        ASSERT_NE(listening.WaitForListening(), 0);
        EXPECT_LT(listening.Stop(), 1000u);
    }
    TracePortRun stalled;
    TraceClient staller(stalled.WaitForListening(), 4096);
    ASSERT_TRUE(staller.Connected());
    Nodes nodes;
    const BYTE bytes[300] = {};
    for (int i = 0; i < 1000; ++i)
        SendTracePortRecord(&nodes.channel, &nodes.device, bytes, 300, 0);
    EXPECT_LT(stalled.Stop(), 1000u);
}

TEST(TracePortThread, BindAddressLoopbackByDefaultAnyWhenSetAndLoopbackForABadValue)
{
    for (const char* address : {"0.0.0.0", "not an address", ""})
    {
        CTraceCapture trace(0);
        TracePortRun run(address);
        const USHORT port = run.WaitForListening();
        ASSERT_NE(port, 0) << address;
        TraceClient client(port);
        EXPECT_TRUE(client.Connected()) << address;
        run.Stop();
        const bool traced = trace.Text().find("is no IPv4 address, using 127.0.0.1") != std::string::npos;
        EXPECT_EQ(traced, std::string(address) != "0.0.0.0") << address;
    }
}

// Takes the first waiting client itself, between the thread's wait and its accept, and
// then lets the accept run (the client is gone: nothing to accept) or fails it as a
// client reset by its peer does.
class CClientGoneAcceptor : public CTracePortAcceptor
{
public:
    explicit CClientGoneAcceptor(bool reset) : m_reset(reset) {}

    SOCKET Accept(SOCKET listener) override
    {
        if (firstDone)
            return CTracePortAcceptor::Accept(listener);
        closesocket(CTracePortAcceptor::Accept(listener));
        SOCKET result = INVALID_SOCKET;
        if (m_reset)
            WSASetLastError(WSAECONNRESET);
        else
            result = AcceptWatched(listener);
        firstDone = true;
        return result;
    }

    std::atomic<bool> firstDone{false};
    bool acceptWaited = false; // an accept that had nothing to take did not return

private:
    // An accept that waits is ended by a client of its own after a while, so that the
    // test can report it instead of hanging.
    SOCKET AcceptWatched(SOCKET listener)
    {
        sockaddr_in local = {};
        int size = sizeof local;
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &size);
        HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread watchdog([&] {
            if (WaitForSingleObject(returned, 3000) == WAIT_OBJECT_0)
                return;
            acceptWaited = true;
            TraceClient unblocker(ntohs(local.sin_port));
        });
        const SOCKET client = CTracePortAcceptor::Accept(listener);
        const int error = WSAGetLastError();
        SetEvent(returned);
        watchdog.join();
        CloseHandle(returned);
        WSASetLastError(error);
        return client;
    }

    bool m_reset;
};

TEST(TracePortThread, AClientGoneBeforeItIsAcceptedLeavesThePortListening)
{
    for (const bool reset : {false, true})
    {
        SCOPED_TRACE(reset ? "reset" : "nothing to accept");
        CTraceCapture trace(1);
        CClientGoneAcceptor acceptor(reset);
        CTracePortAcceptor* previous = CTracePortAcceptor::SetInstance(&acceptor);
        {
            TracePortRun run;
            const USHORT port = run.WaitForListening();
            ASSERT_NE(port, 0);
            {
                TraceClient gone(port);
                ASSERT_TRUE(gone.Connected());
                for (int i = 0; i < 500 && !acceptor.firstDone; ++i)
                    Sleep(10);
                ASSERT_TRUE(acceptor.firstDone);
            }
            EXPECT_FALSE(acceptor.acceptWaited);
            // Still listening: the next client is served.
            TraceClient next(port);
            ASSERT_TRUE(next.Connected());
            Nodes nodes;
            const BYTE answer[] = {0xE5};
            SendTracePortRecord(&nodes.channel, &nodes.device, answer, 1, 0);
            std::string record;
            ASSERT_TRUE(next.ReadRecord(record));
            EXPECT_EQ(record.substr(23), "\\\\C1\\D1\\<\xE5");
            EXPECT_LT(run.Stop(), 1000u);
        }
        CTracePortAcceptor::SetInstance(previous);
        EXPECT_EQ(trace.Contains("Trace port: a client reset its connection before it was accepted"), reset);
    }
}

TEST(TracePortThread, APortInUseEndsTheThreadWithATraceLineThatNamesIt)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    int size = sizeof local;
    getsockname(holder, reinterpret_cast<sockaddr*>(&local), &size);
    const USHORT port = ntohs(local.sin_port);
    {
        CTraceCapture trace(0);
        TracePortRun run(DefaultTraceBindAddress, port);
        EXPECT_EQ(GetMBusThreadCount(), 1); // the closer; the port's thread has ended
        run.Stop();
        EXPECT_NE(trace.Text().find("Trace port: cannot listen on 127.0.0.1 port " + std::to_string(port)),
                  std::string::npos);
    }
    closesocket(holder);
    WSACleanup();
}
} // namespace
