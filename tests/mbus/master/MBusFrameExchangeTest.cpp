// The frame exchange against a scripted link and a fake clock: every failure path with
// its quality and side effects, retries and their trace texts, the answer check and the
// back-off.
#include "FakeMBusLink.h"

#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/master/MBusFrameExchange.h"
#include "mbus/master/MBusRequestBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>

namespace
{

class MBusFrameExchangeTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    // Queues a REQ_UD2 short frame for address 5, so every test exchanges that request unless it
    // arranges otherwise.
    MBusFrameExchangeTest() { PutShortFrame(channel, 0x5B, 5); }

    bool Exchange(WORD initialQuality = 0xC0)
    {
        // Setting quality first shows whether ExchangeFrame changed it; a good answer keeps 0x40
        // in GoodAnswerCountsAndStamps.
        quality = initialQuality;
        return ExchangeFrame(channel, device, quality);
    }

    std::vector<std::string> TextLines()
    {
        // Keeps each trace line that contains one of the three markers, reduced to the text after
        // its last " - " with leading spaces removed. For example, "… - Timeout Retry" becomes
        // "Timeout Retry". The break stops a line from being added twice.
        std::vector<std::string> texts;
        for (const std::string& line : trace.Lines())
            for (const char* text : {"Timeout", "Response Bad", "address error"})
                if (line.find(text) != std::string::npos)
                {
                    texts.push_back(line.substr(line.find_first_not_of(' ', line.rfind(" - ") + 2)));
                    break;
                }
        return texts;
    }

    WORD quality = 0;
};

std::vector<BYTE> VariableAnswer(BYTE address, const std::string& header)
{
    // Long frame with control 0x08 and CI 0x72 from the given address, carrying the given header
    // bytes.
    return LongFrame(0x08, address, 0x72, Bytes(header));
}

struct FailureCase
{
    const char* name;
    std::function<void(MBusLinkFixture&)> arrange;
    WORD quality;
    size_t requests;
    bool linkError;
    DWORD backOffStamp; // 1: set to the exchange's start
};

TEST_F(MBusFrameExchangeTest, EveryFailurePathSetsItsQualityAndEffects)
{
    // All cases end with the device offline and no packet counted. Only the read errors and the
    // incomplete send mark the link as failed. The 300 bytes without a frame leave quality at
    // 0xC0. Disabled and unconnected channels zero the back-off stamp; the others set it to the
    // exchange's start.
    const FailureCase cases[] = {
        {"channel disabled", [](MBusLinkFixture& f) { f.channel.enabled = false; }, 0x18, 0, false, 0},
        {"not connected", [](MBusLinkFixture& f) { f.channel.linkState = MBusLinkState::WaitingToReconnect; }, 0x18,
         0, false, 0},
        {"no try (retries -1)", [](MBusLinkFixture& f) { f.device.poll.retries = -1; }, 0x18, 0, false, 1},
        {"read error while draining", [](MBusLinkFixture& f) { f.link->failReads = true; }, 0x08, 0, true, 1},
        {"read error while waiting", [](MBusLinkFixture& f) { f.link->failReadsAfterWrite = true; }, 0x08, 1, true, 1},
        {"incomplete send", [](MBusLinkFixture& f) { f.link->shortWrite = true; }, 0x18, 1, true, 1},
        {"300 bytes without a frame", [](MBusLinkFixture& f) { f.link->answers.push_back(Whole(std::vector<BYTE>(300, 0x00))); },
         0xC0, 1, false, 1},
        {"every try silent", [](MBusLinkFixture& f) { f.link->answers.push_back(Silence()); }, 0x18, 1, false, 1},
        {"datagram too large", [](MBusLinkFixture& f) { f.link->answers.push_back(Answer{AnswerPiece{{}, 20, true}}); },
         0x18, 1, false, 1},
    };
    for (const FailureCase& c : cases)
    {
        MBusLinkFixture f;
        PutShortFrame(f.channel, 0x5B, 5);
        f.device.online = true;
        // Both values are preset to something the failure must change, so the checks below can see
        // the change.
        f.device.backOffStamp = 77;
        c.arrange(f);
        const DWORD start = f.time.m_tick;
        WORD q = 0xC0;
        EXPECT_FALSE(ExchangeFrame(f.channel, f.device, q)) << c.name;
        EXPECT_EQ(q, c.quality) << c.name;
        EXPECT_EQ(f.link->requests.size(), c.requests) << c.name;
        EXPECT_EQ(f.channel.linkError.load(), c.linkError) << c.name;
        EXPECT_FALSE(f.device.online) << c.name;
        EXPECT_EQ(f.device.backOffStamp, c.backOffStamp == 1 ? start : 0) << c.name;
        EXPECT_EQ(f.device.receivedPackets, 0) << c.name;
    }
}

TEST_F(MBusFrameExchangeTest, InsideTheBackOffNothingIsSentOrCounted)
{
    device.poll.backOff = 120000;
    // 119999 ms after the stamp is still 1 ms inside the 120000 ms back-off: no send, no count,
    // and the stamp stays.
    device.backOffStamp = time.m_tick - 119999;
    EXPECT_FALSE(Exchange());
    EXPECT_EQ(quality, 0x18);
    EXPECT_TRUE(link->requests.empty());
    EXPECT_EQ(device.sentPackets, 0);
    EXPECT_EQ(device.backOffStamp, time.m_tick - 119999);
}

TEST_F(MBusFrameExchangeTest, SilenceWithTwoRetriesSendsThreeTimes)
{
    device.poll.retries = 2;
    EXPECT_FALSE(Exchange());
    EXPECT_EQ(quality, 0x18);
    EXPECT_EQ(link->requests.size(), 3u);
    EXPECT_EQ(device.sentPackets, 3);
    EXPECT_EQ(device.retryCount, 2);
    EXPECT_FALSE(device.online);
    // The first silent try logs "Timeout" and each of the two retries logs "Timeout Retry".
    EXPECT_EQ(TextLines(), (std::vector<std::string>{"Timeout", "Timeout Retry", "Timeout Retry"}));
}

TEST_F(MBusFrameExchangeTest, GoodAnswerCountsAndStamps)
{
    device.poll.pause = 250;
    // lastGoodAnswerTime joins the FILETIME halves as high << 32 | low: 0x01234567 and 0x89ABCDEF
    // give 0x0123456789ABCDEF.
    time.m_systemTime = FILETIME{0x89ABCDEF, 0x01234567};
    link->answers.push_back(Whole(VariableAnswer(5, "78563412 2D2C 01 07 0A 00 0000")));
    EXPECT_TRUE(Exchange(0x40));
    EXPECT_EQ(quality, 0x40);
    EXPECT_TRUE(device.online);
    EXPECT_EQ(device.receivedPackets, 1);
    EXPECT_EQ(device.lastGoodAnswerTime, 0x0123456789ABCDEFull);
    EXPECT_GE(sleeper.slept, 250u);
    // The checksum byte is the one just before the stop byte of the received frame.
    EXPECT_EQ(channel.answerChecksum, channel.receiveBuffer[channel.receivedLength - 2]);
}

struct LeftInputCase
{
    const char* name;
    std::function<void(CFakeMBusLink&)> arrange;
};

// Whatever waits before the request is read away, within a bound, and the request goes
// out on a sound link.
TEST_F(MBusFrameExchangeTest, InputLeftFromEarlierIsDrainedBeforeTheRequest)
{
    // Two stale E5 bytes, three oversized datagrams, and input that never stops. In each case the
    // drained input must not reach the buffer, whose first byte must be the 0x68 of the real
    // answer.
    const LeftInputCase cases[] = {
        {"late answers", [](CFakeMBusLink& l) { l.stale = {0xE5, 0xE5}; }},
        {"datagrams too large", [](CFakeMBusLink& l) { l.staleOversize = 3; }},
        {"input that does not stop", [](CFakeMBusLink& l) { l.flood = true; }},
    };
    for (const LeftInputCase& c : cases)
    {
        MBusLinkFixture f;
        PutShortFrame(f.channel, 0x5B, 5);
        c.arrange(*f.link);
        f.link->answers.push_back(Whole(VariableAnswer(5, "78563412 2D2C 01 07 0A 00 0000")));
        WORD q = 0xC0;
        EXPECT_TRUE(ExchangeFrame(f.channel, f.device, q)) << c.name;
        EXPECT_EQ(f.channel.receiveBuffer[0], 0x68) << c.name;
        EXPECT_EQ(f.link->requests.size(), 1u) << c.name;
        EXPECT_FALSE(f.channel.linkError.load()) << c.name;
    }
}

// A datagram larger than the receive buffer is an answer too long: the try ends as
// rejected, the link stays up, and the next try is answered.
TEST_F(MBusFrameExchangeTest, DatagramTooLargeEndsTheTryNotTheLink)
{
    device.poll.retries = 1;
    // The oversized datagram is logged as a too-long answer followed by "Forced Timeout", counts
    // as one retry, and the second try receives the good frame.
    link->answers.push_back(Answer{AnswerPiece{{}, 20, true}});
    link->answers.push_back(Whole(VariableAnswer(5, "78563412 2D2C 01 07 0A 00 0000")));
    EXPECT_TRUE(Exchange());
    EXPECT_EQ(link->requests.size(), 2u);
    EXPECT_FALSE(channel.linkError.load());
    EXPECT_EQ(device.retryCount, 1);
    EXPECT_EQ(TextLines(), (std::vector<std::string>{"Response Bad length (frame too long)", "Forced Timeout"}));
}

struct AnswerCase
{
    const char* name;
    bool secondary;
    int primaryAddress;
    const char* secondaryAddress;
    Answer answer;
    bool good;
    const char* text; // the trace line, or ""
};

TEST_F(MBusFrameExchangeTest, AnswerCheckAcceptsAndRejects)
{
    const std::vector<BYTE> good = VariableAnswer(5, "78563412 2D2C 01 07 0A 00 0000");
    std::vector<BYTE> badCrc = good;
    // Flips the low bit of the checksum byte, the second-last byte of the frame.
    badCrc[badCrc.size() - 2] ^= 0x01;
    // Seven address bytes after C, A and CI give L = 10, one below the 11 a secondary address
    // check needs.
    const std::vector<BYTE> shortSecondary = LongFrame(0x08, 0xFD, 0x72, Bytes("78563412 2D2C 01"));
    // The same frame in three pieces, scripted with the times 20, 300 and 900, must still be put
    // together and accepted.
    const std::vector<BYTE> split1(good.begin(), good.begin() + 3), split2(good.begin() + 3, good.begin() + 10),
        split3(good.begin() + 10, good.end());
    std::vector<BYTE> tooLong = good;
    // One byte after the stop byte makes the frame too long.
    tooLong.push_back(0x00);
    const AnswerCase cases[] = {
        {"single character", false, 5, "", Ack(), true, ""},
        {"long frame", false, 5, "", Whole(good), true, ""},
        {"split with gaps", false, 5, "", Answer{{split1, 20}, {split2, 300}, {split3, 900}}, true, ""},
        {"bad checksum", false, 5, "", Whole(badCrc), false, "Response Bad Crc"},
        {"wrong address", false, 6, "", Whole(good), false, "Primary address error"},
        {"any address with 0xFE", false, 0xFE, "", Whole(good), true, ""},
        // The address is used as a byte: 261 is sent as 5, and 510 as 0xFE.
        {"address 261 as its low byte 5", false, 261, "", Whole(good), true, ""},
        {"address 510 as 0xFE: any address", false, 510, "", Whole(good), true, ""},
        {"address 262 as its low byte 6", false, 262, "", Whole(good), false, "Primary address error"},
        {"frame too long", false, 5, "", Whole(tooLong), false, "Response Bad length (frame too long)"},
        {"L below 3", false, 5, "", Whole(Bytes("68 02 02 68 08 05 0D 16")), false,
         "Response Bad length (frame too short)"},
        {"short frame never accepted", false, 5, "", Whole(Bytes("10 08 05 0D 16")), false, ""},
        {"secondary match", true, 0, "78563412 2D2C 01 07", Whole(VariableAnswer(0x01, "78563412 2D2C 01 07 0A 00 0000")),
         true, ""},
        {"secondary wildcards 12xxxxxx", true, 0, "FFFFFF12 FFFF FF FF",
         Whole(VariableAnswer(0x01, "99887712 2D2C 01 07 0A 00 0000")), true, ""},
        {"secondary wildcard mismatch", true, 0, "FFFFFF12 FFFF FF FF",
         Whole(VariableAnswer(0x01, "99887713 2D2C 01 07 0A 00 0000")), false, "Secondary address error"},
        {"secondary answer with L below 11", true, 0, "FFFFFFFF FFFF FF FF", Whole(shortSecondary), false,
         "Secondary address error"},
    };
    for (const AnswerCase& c : cases)
    {
        MBusLinkFixture f;
        PutShortFrame(f.channel, 0x5B, 5);
        if (c.secondary)
            f.UseSecondary(c.secondaryAddress);
        else
            f.device.primaryAddress = c.primaryAddress;
        f.link->answers.push_back(c.answer);
        const DWORD start = f.time.m_tick;
        WORD q = 0xC0;
        EXPECT_EQ(ExchangeFrame(f.channel, f.device, q), c.good) << c.name;
        const std::string text = f.trace.Text();
        // An empty text checks only the return value, e.g. the short frame that is refused without
        // a trace line.
        if (*c.text != '\0')
        {
            EXPECT_NE(text.find(c.text), std::string::npos) << c.name;
            // A rejected frame ends the try at once.
            EXPECT_NE(text.find("Forced Timeout"), std::string::npos) << c.name;
            // Less than 1000 ms of fake time means the rejection did not wait out the response
            // time-out.
            EXPECT_LT(f.time.m_tick - start, 1000u) << c.name;
        }
    }
}

TEST_F(MBusFrameExchangeTest, BackOffHoldsAcrossATickWrapWithoutTraffic)
{
    device.poll.backOff = 5000;
    // Stamp at 0xFFFFF000 plus 4999 wraps to 0x387. The unsigned difference is still 4999, inside
    // the 5000 ms back-off, so nothing is sent. At +5000 the next request goes out.
    time.m_tick = 0xFFFFF000;
    link->answers.push_back(Silence());
    EXPECT_FALSE(Exchange());
    const DWORD failedStart = device.backOffStamp;
    EXPECT_EQ(failedStart, 0xFFFFF000u);

    time.m_tick = failedStart + 4999; // past the wrap, still inside
    EXPECT_FALSE(Exchange());
    EXPECT_EQ(quality, 0x18);
    EXPECT_EQ(link->requests.size(), 1u);

    time.m_tick = failedStart + 5000;
    link->answers.push_back(Ack());
    EXPECT_TRUE(Exchange());
    EXPECT_EQ(link->requests.size(), 2u);
}

TEST_F(MBusFrameExchangeTest, FailedTryInTheShortSelectionSequenceRequestsAReset)
{
    UseSecondary("78563412 2D2C 01 07");
    // After a silent try, init mode 55 on a secondary device is changed to 6 and a reset is
    // requested on the channel.
    device.poll.initMode = 55;
    link->answers.push_back(Silence());
    EXPECT_FALSE(Exchange());
    EXPECT_EQ(device.poll.initMode, 6);
    EXPECT_EQ(channel.resetRequested, 1);
}

TEST_F(MBusFrameExchangeTest, RetriesAtTheirLargestStillRetry)
{
    // Even with INT_MAX retries the exchange keeps retrying: two silent tries, then the third send
    // is answered.
    device.poll.retries = INT_MAX;
    link->answers = {Silence(), Silence(), Whole(VariableAnswer(5, "78563412 2D2C 01 07 0A 00 0000"))};
    EXPECT_TRUE(Exchange());
    EXPECT_EQ(link->requests.size(), 3u);
    EXPECT_EQ(device.retryCount, 2);
}

// Signals the stop (clears the running flag) once stopAfter ms have been slept, and
// throws when the sleeping goes on for more than limit ms after it.
class CStoppingSleeper : public CFakeSleeper
{
public:
    CStoppingSleeper(CFakeTimeSource& time, DWORD stopAfter, DWORD limit)
        : CFakeSleeper(time), m_stopAfter(stopAfter), m_limit(limit)
    {
    }
    // Advances the shared fake time through the base class and clears the running flag once
    // stopAfter ms have passed in total. With stopAfter 5000 and limit 1000, a sleep that brings
    // the total past 6000 after the stop throws.
    void Sleep(DWORD milliseconds) override
    {
        CFakeSleeper::Sleep(milliseconds);
        if (IsMBusRunning() && slept >= m_stopAfter)
            SetMBusRunning(false);
        if (!IsMBusRunning() && static_cast<ULONGLONG>(slept) - m_stopAfter > m_limit)
            throw std::runtime_error("still waiting after the stop");
    }

private:
    DWORD m_stopAfter;
    DWORD m_limit;
};

TEST_F(MBusFrameExchangeTest, AStopEndsThePauseAndTheAnswerWaitWhateverTheTimes)
{
    constexpr DWORD StopAfter = 5000;
    constexpr DWORD Limit = 1000;
    const struct
    {
        const char* name;
        int pause;
        int responseTimeout;
        Answer answer;
        bool good;
        WORD quality;
        long received;
    } cases[] = {
        {"pause INT_MAX after a good answer", INT_MAX, 1000, Ack(), true, 0xC0, 1},
        {"pause of a negative time", -1, 1000, Ack(), true, 0xC0, 1},
        {"response time-out INT_MAX, silence", 0, INT_MAX, Silence(), false, 0x18, 0},
        {"response time-out of a negative time, silence", 0, -1, Silence(), false, 0x18, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MBusLinkFixture f;
        CStoppingSleeper stopping(f.time, StopAfter, Limit);
        CMBusSleeper* previous = CMBusSleeper::SetInstance(&stopping);
        PutShortFrame(f.channel, 0x5B, 5);
        f.device.poll.retries = 3; // no further try once communication stops
        f.device.poll.pause = c.pause;
        f.device.poll.responseTimeout = c.responseTimeout;
        f.link->answers.push_back(c.answer);
        WORD q = 0xC0;
        // Starts as the opposite of the expected result, so a throw that skips the assignment
        // makes the comparison below fail.
        bool good = !c.good;
        EXPECT_NO_THROW(good = ExchangeFrame(f.channel, f.device, q));
        // Restored right after the exchange, before the checks, so the stopping sleeper never
        // outlives this pass.
        CMBusSleeper::SetInstance(previous);
        EXPECT_EQ(good, c.good);
        EXPECT_EQ(q, c.quality);
        EXPECT_EQ(f.link->requests.size(), 1u);
        EXPECT_EQ(f.device.receivedPackets, c.received);
        EXPECT_EQ(f.device.retryCount, 0);
        EXPECT_GE(stopping.slept, StopAfter);
    }
}

TEST_F(MBusFrameExchangeTest, OnDemandChannelWaitsForTheConnection)
{
    // A non-zero idle-disconnect on a disconnected channel makes the exchange ask for a connection
    // and wait for it.
    channel.idleDisconnect = 1000;
    channel.linkState = MBusLinkState::Disconnected;
    // The connection thread's answer, seen after some waiting steps.
    struct CConnectingSleeper : CFakeSleeper
    {
        using CFakeSleeper::CFakeSleeper;
        CMBusChannelBranch* channel = nullptr;
        void Sleep(DWORD ms) override
        {
            CFakeSleeper::Sleep(ms);
            // Plays the connection thread: once the exchange has set connectRequest and at least
            // 50 ms have been slept, the link is reported connected.
            if (channel->connectRequest && slept >= 50)
                channel->linkState = MBusLinkState::Connected;
        }
    } connecting(time);
    connecting.channel = &channel;
    CMBusSleeper* previous = CMBusSleeper::SetInstance(&connecting);
    link->answers.push_back(Ack());
    EXPECT_TRUE(Exchange());
    CMBusSleeper::SetInstance(previous);
    EXPECT_TRUE(channel.connectRequest);
}

// Without a connection thread nothing opens the link: the wait ends after its limit.
TEST_F(MBusFrameExchangeTest, OnDemandWaitEndsWhenNoConnectionComes)
{
    channel.idleDisconnect = 1000;
    channel.linkState = MBusLinkState::Disconnected;
    // Ends a wait that would go on for ever, so that the test can report it.
    struct CBreakingSleeper : CFakeSleeper
    {
        using CFakeSleeper::CFakeSleeper;
        CMBusChannelBranch* channel = nullptr;
        void Sleep(DWORD ms) override
        {
            CFakeSleeper::Sleep(ms);
            // Sets ConnectFailed only after ten times the limit, so a wait that ignores its limit
            // ends anyway and fails the bounds checked below.
            if (slept > 10 * ConnectWaitLimit)
                channel->linkState = MBusLinkState::ConnectFailed;
        }
    } breaking(time);
    breaking.channel = &channel;
    CMBusSleeper* previous = CMBusSleeper::SetInstance(&breaking);
    device.online = true;
    const bool answered = Exchange();
    CMBusSleeper::SetInstance(previous);
    EXPECT_FALSE(answered);
    EXPECT_EQ(quality, 0x18);
    EXPECT_FALSE(device.online);
    EXPECT_TRUE(link->requests.empty());
    EXPECT_TRUE(channel.connectRequest); // a connection thread that comes late still opens
    EXPECT_GE(breaking.slept, ConnectWaitLimit);
    // The wait ends after its limit but within one more step of it.
    EXPECT_LE(breaking.slept, ConnectWaitLimit + ConnectWaitStep);
}

// The waiting thread holds the channel lock that the connection thread's last close needs:
// a stop must end the wait long before its limit.
TEST_F(MBusFrameExchangeTest, AStopEndsTheOnDemandWait)
{
    constexpr DWORD StopAfter = 100;
    // Keeps the stop point more than two steps below the limit, so a wait ended by the limit
    // cannot pass for one ended by the stop.
    static_assert(StopAfter + 2 * ConnectWaitStep < ConnectWaitLimit);
    channel.idleDisconnect = 1000;
    channel.linkState = MBusLinkState::Disconnected;
    // A limit of one step makes the sleeper throw if sleeping goes on more than one step after the
    // stop.
    CStoppingSleeper stopping(time, StopAfter, ConnectWaitStep);
    CMBusSleeper* previous = CMBusSleeper::SetInstance(&stopping);
    bool answered = true;
    EXPECT_NO_THROW(answered = Exchange());
    CMBusSleeper::SetInstance(previous);
    EXPECT_FALSE(answered);
    EXPECT_EQ(quality, 0x18);
    EXPECT_TRUE(link->requests.empty());
    EXPECT_LE(stopping.slept, StopAfter + ConnectWaitStep);
}

} // namespace
