// The connection state machine pass by pass with a scripted opener and a fake clock, and
// one real connection thread on a loopback TCP link.
#include "../master/FakeMBusLink.h"

#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusConnectionMachine.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/links/MBusLinkOpener.h"
#include "mbus/links/MBusSocketIo.h"
#include "opcserver/runtime/QELRoot.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{

// A TCP listener on a loopback port that never accepts, with Winsock around it.
class CLoopbackListener
{
public:
    CLoopbackListener()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 4);
        int size = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    // The socket is closed before WSACleanup, so the last socket call still falls inside the
    // session the constructor started.
    ~CLoopbackListener()
    {
        CloseSocket(m_socket);
        WSACleanup();
    }
    // Copying is deleted because two copies would close the same socket and call WSACleanup twice.
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    int port = 0;

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// Opener double that counts its calls and answers OpenLink with succeed. At each CloseLink it
// records whether the channel lock is held and which linkState is already set.
class CScriptedOpener : public CMBusLinkOpener
{
public:
    explicit CScriptedOpener(CMBusChannelBranch& channel) : CMBusLinkOpener(channel), m_channel(channel) {}
    bool OpenLink() override
    {
        ++opens;
        return succeed;
    }
    // What an exchange waiting for the channel lock would find once it gets it: the
    // lock held by the closing thread and the state already the new one.
    void CloseLink() override
    {
        ++closes;
        bool lockFree = false;
        // The lock is tried from a second thread because the owning thread could enter a
        // re-entrant critical section again, and so would always find it free.
        std::thread other([&] {
            lockFree = m_channel.GetChannelLock().TryEnter() != FALSE;
            // Leaves at once when it got the lock, so the probe never keeps the lock from the
            // machine.
            if (lockFree)
                m_channel.GetChannelLock().Leave();
        });
        other.join();
        // A failed TryEnter means another thread held the lock, which here can only be the closing
        // thread.
        lockHeldAtClose.push_back(!lockFree);
        statesAtClose.push_back(m_channel.linkState);
    }
    int opens = 0;
    int closes = 0;
    bool succeed = true;
    std::vector<bool> lockHeldAtClose;
    std::vector<int> statesAtClose;

private:
    CMBusChannelBranch& m_channel;
};

// Takes channel, time (the fake clock) and trace from MBusLinkFixture. The channel starts
// Disconnected with a reconnect wait of 60000 ms.
class MBusConnectionMachineTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    MBusConnectionMachineTest()
    {
        channel.SetName("c1");
        channel.linkState = MBusLinkState::Disconnected;
        channel.reconnectWait = 60000;
    }

    // Keeps only channel c1's lines and strips the 7-character prefix " - c1: ", so " - c1:
    // Disconnected" gives "Disconnected".
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const std::string& line : trace.Lines())
            if (line.rfind(" - c1: ", 0) == 0)
                texts.push_back(line.substr(7));
        return texts;
    }

    // opener is declared before machine, so it already exists when the machine is built with a
    // reference to it.
    CScriptedOpener opener{channel};
    CMBusConnectionMachine machine{channel, opener};
};

TEST_F(MBusConnectionMachineTest, OnDemandOpensWhenAskedAndClosesWhenIdle)
{
    // A nonzero idleDisconnect makes the channel on demand: neither Begin nor the first Step
    // opens, and only a connectRequest does.
    channel.idleDisconnect = 1000;
    machine.Begin();
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Disconnected);
    EXPECT_EQ(opener.opens, 0);
    channel.connectRequest = true;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    channel.lastActivityTick = time.m_tick.load();
    // At 1000 ms idle, equal to idleDisconnect, the link stays open; one more tick exceeds it and
    // the next Step closes it.
    time.m_tick += 1000;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    time.m_tick += 1;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Disconnected);
    EXPECT_EQ(opener.closes, 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Disconnected"});
}

TEST_F(MBusConnectionMachineTest, FailedOpenWaitsAndReconnects)
{
    // With every open failing, Begin already leaves ConnectFailed, and the next Step moves to
    // WaitingToReconnect.
    opener.succeed = false;
    machine.Begin();
    EXPECT_EQ(channel.linkState, MBusLinkState::ConnectFailed);
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::WaitingToReconnect);
    // Exactly reconnectWait (60000 ms) is not yet enough: opens stays at 1 until one more tick has
    // passed.
    time.m_tick += 60000;
    machine.Step();
    EXPECT_EQ(opener.opens, 1);
    opener.succeed = true;
    time.m_tick += 1;
    machine.Step();
    EXPECT_EQ(opener.opens, 2);
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    // The failed first open adds no "Connection failed" line; only the move into waiting is
    // traced.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Waiting to reconnect"});
}

TEST_F(MBusConnectionMachineTest, LinkErrorGoesThroughFailedAndWaitingToAReconnect)
{
    machine.Begin();
    // The link error makes the next Step close the link and set ConnectFailed.
    channel.linkError = true;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::ConnectFailed);
    EXPECT_EQ(opener.closes, 1);
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::WaitingToReconnect);
    // 60001 ms is one past reconnectWait, so this single Step reopens the link.
    time.m_tick += 60001;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Connection failed", "Waiting to reconnect"}));
}

TEST_F(MBusConnectionMachineTest, DisableClosesAndEnableOpensAtOnceAlsoOnDemand)
{
    // idleDisconnect is set only after Begin, so Begin has already opened the link (opens 1). The
    // current lastActivityTick keeps idleness alone from closing it.
    machine.Begin();
    channel.idleDisconnect = 1000;
    channel.lastActivityTick = time.m_tick.load();
    channel.enabled = false;
    machine.Step();
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Disabled);
    EXPECT_EQ(opener.closes, 1);
    // Re-enabling opens at once although the channel is on demand and no connectRequest is set,
    // taking opens to 2.
    channel.enabled = true;
    machine.Step();
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    EXPECT_EQ(opener.opens, 2);
    // End closes the open link and leaves Stopped, giving the second close.
    machine.End();
    EXPECT_EQ(channel.linkState, MBusLinkState::Stopped);
    EXPECT_EQ(opener.closes, 2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Disabled", "Enabled"}));
}

// One way of closing a connected channel. arrange sets the cause, end chooses End over Step, and
// state is the linkState expected both inside CloseLink and afterwards.
struct CloseCase
{
    const char* name;
    std::function<void(CMBusChannelBranch&, CFakeTimeSource&)> arrange;
    bool end; // the running flag cleared instead of a pass
    int state;
};

// A read that takes the channel lock right after a close must not find "connected"
// without a link, so each close sets its state before the lock is left.
TEST_F(MBusConnectionMachineTest, EveryCloseSetsItsStateUnderTheChannelLock)
{
    const CloseCase cases[] = {
        {"link error", [](CMBusChannelBranch& c, CFakeTimeSource&) { c.linkError = true; }, false,
         MBusLinkState::ConnectFailed},
        {"idle on demand",
         [](CMBusChannelBranch& c, CFakeTimeSource& t) {
             c.idleDisconnect = 1000;
             // 1001 ms since the last activity is one past the 1000 ms limit.
             c.lastActivityTick = t.m_tick - 1001;
         },
         false, MBusLinkState::Disconnected},
        {"disabled", [](CMBusChannelBranch& c, CFakeTimeSource&) { c.enabled = false; }, false,
         MBusLinkState::Disabled},
        {"stop", [](CMBusChannelBranch&, CFakeTimeSource&) {}, true, MBusLinkState::Stopped},
    };
    for (const CloseCase& c : cases)
    {
        // Each case gets its own fixture, opener and machine, so the counters and vectors start
        // empty and index 0 is that case's close.
        MBusLinkFixture f;
        CScriptedOpener scripted(f.channel);
        CMBusConnectionMachine connection(f.channel, scripted);
        connection.Begin();
        ASSERT_EQ(f.channel.linkState, MBusLinkState::Connected) << c.name;
        c.arrange(f.channel, f.time);
        if (c.end)
            connection.End();
        else
            connection.Step();
        ASSERT_EQ(scripted.closes, 1) << c.name;
        // true means the probe thread could not enter the channel lock while CloseLink ran.
        EXPECT_TRUE(scripted.lockHeldAtClose[0]) << c.name;
        EXPECT_EQ(scripted.statesAtClose[0], c.state) << c.name;
        EXPECT_EQ(f.channel.linkState, c.state) << c.name;
    }
}

// Runs the real ConnectionThread against the loopback listener. The loop waits up to about 2000 ms
// for the thread to count itself in.
TEST(MBusConnectionThread, OpensTheLinkAndClosesItAtStop)
{
    CTraceCapture trace(1);
    CLoopbackListener listener;

    CMBusChannelBranch channel;
    channel.SetName("c1");
    channel.host = "127.0.0.1";
    channel.port = listener.port;
    // The count is reset so the wait below sees only this thread.
    ResetMBusThreadCount();
    SetMBusRunning(true);
    HANDLE thread = CreateThread(nullptr, 0, ConnectionThread, &channel, 0, nullptr);
    for (int i = 0; i < 2000 && GetMBusThreadCount() == 0; ++i)
        Sleep(1);
    // Counted in only after the first attempt.
    EXPECT_EQ(channel.linkState, MBusLinkState::Connected);
    EXPECT_TRUE(channel.link);
    // Clearing the running flag ends the thread, which must exit within 5000 ms with the link
    // closed and the count back at 0.
    SetMBusRunning(false);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(channel.linkState, MBusLinkState::Stopped);
    EXPECT_FALSE(channel.link);
    EXPECT_EQ(GetMBusThreadCount(), 0);
}

} // namespace

namespace
{
// Three channels: tcp connects to the listener, serial on com port 78 is expected to fail, and
// onDemand waits for a request.
TEST(MBusCommunicationLinks, StartReturnsAfterEveryChannelTriedItsLinkAndStopClosesThem)
{
    CTraceCapture trace(1);
    InitializeMBusLocks();
    CLoopbackListener listener;

    CQELRoot root; // deletes its branches
    auto* tcp = new CMBusChannelBranch;
    tcp->SetName("tcp");
    tcp->host = "127.0.0.1";
    tcp->port = listener.port;
    auto* serial = new CMBusChannelBranch;
    serial->SetName("serial");
    serial->linkType = MBusLinkType::Serial;
    serial->comPort = 78;
    auto* onDemand = new CMBusChannelBranch;
    onDemand->SetName("onDemand");
    onDemand->idleDisconnect = 1000;
    root.AddBranch(tcp);
    root.AddBranch(serial);
    root.AddBranch(onDemand);

    EXPECT_TRUE(StartCommunication(&root));
    // 4 is the trace-file closer plus the three connection threads.
    EXPECT_EQ(GetMBusThreadCount(), 4); // the closer and every connection thread counted in
    EXPECT_EQ(tcp->linkState, MBusLinkState::Connected);
    // Failed, and perhaps already waiting to reconnect.
    EXPECT_GE(serial->linkState, MBusLinkState::ConnectFailed);
    EXPECT_LE(serial->linkState, MBusLinkState::WaitingToReconnect);
    // No request has come, so the on-demand channel is not opened at start.
    EXPECT_EQ(onDemand->linkState, MBusLinkState::Disconnected);
    EXPECT_TRUE(StopCommunication());
    EXPECT_EQ(GetMBusThreadCount(), 0); // and out as they ended
    for (CMBusChannelBranch* channel : {tcp, serial, onDemand})
    {
        EXPECT_EQ(channel->linkState, MBusLinkState::Stopped) << channel->GetName().GetString();
        EXPECT_FALSE(channel->link) << channel->GetName().GetString();
    }
}
} // namespace
