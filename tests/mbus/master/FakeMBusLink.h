// A link whose answers the test scripts per request, a sleeper that moves a fake clock,
// and a channel with one device wired to them, with communication running.
#pragma once

#include "../../support/FakeTimeSource.h"
#include "../MBusTestSupport.h"
#include "mbus/comm/MBusSleeper.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/links/MBusLinkIo.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline std::vector<BYTE> Bytes(const std::string& hex)
{
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < hex.size();)
    {
        if (hex[i] == ' ')
        {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// A long frame 68 L L 68 C A CI data CS 16 with its checksum.
inline std::vector<BYTE> LongFrame(BYTE c, BYTE a, BYTE ci, const std::vector<BYTE>& data)
{
    const BYTE length = static_cast<BYTE>(data.size() + 3);
    std::vector<BYTE> frame(7 + data.size() + 2);
    const BYTE head[] = {0x68, length, length, 0x68, c, a, ci};
    std::copy(head, head + 7, frame.begin());
    std::copy(data.begin(), data.end(), frame.begin() + 7);
    frame.resize(frame.size() - 2);
    BYTE sum = 0;
    for (size_t i = 4; i < frame.size(); ++i)
        sum = static_cast<BYTE>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}

class CFakeSleeper : public CMBusSleeper
{
public:
    explicit CFakeSleeper(CFakeTimeSource& time) : m_time(time) {}
    void Sleep(DWORD milliseconds) override
    {
        m_time.m_tick += milliseconds;
        slept += milliseconds;
    }
    DWORD slept = 0;

private:
    CFakeTimeSource& m_time;
};

// One piece of an answer: its bytes, readable from delay ms after the request.
struct AnswerPiece
{
    std::vector<BYTE> bytes;
    DWORD delay = 0;
    bool oversize = false; // a datagram larger than the room the read offers
};
using Answer = std::vector<AnswerPiece>;

class CFakeMBusLink : public CMBusLinkIo
{
public:
    explicit CFakeMBusLink(CFakeTimeSource& time) : m_time(time) {}

    int Read(BYTE* buffer, int size) override
    {
        if (failReads)
            return -1;
        if (flood)
        {
            if (flooded >= FloodLimit)
                return -1;
            std::fill(buffer, buffer + size, BYTE{0x00});
            flooded += size;
            return size;
        }
        if (staleOversize > 0)
        {
            --staleOversize;
            return LinkReadOversize;
        }
        if (!stale.empty())
        {
            const int count = std::min<int>(size, static_cast<int>(stale.size()));
            std::copy(stale.begin(), stale.begin() + count, buffer);
            stale.erase(stale.begin(), stale.begin() + count);
            return count;
        }
        if (m_pending.empty() || m_time.m_tick - m_sentAt < m_pending.front().delay)
            return 0;
        const AnswerPiece piece = m_pending.front();
        m_pending.pop_front();
        if (piece.oversize)
            return LinkReadOversize;
        std::copy(piece.bytes.begin(), piece.bytes.end(), buffer);
        return static_cast<int>(piece.bytes.size());
    }

    int Write(const BYTE* bytes, int count) override
    {
        requests.emplace_back(bytes, bytes + count);
        flood = false;
        if (failReadsAfterWrite)
            failReads = true;
        m_sentAt = m_time.m_tick;
        m_pending.clear();
        if (!answers.empty())
        {
            m_pending.assign(answers.front().begin(), answers.front().end());
            answers.pop_front();
        }
        else if (respond)
        {
            const Answer answer = respond(requests.back());
            m_pending.assign(answer.begin(), answer.end());
        }
        return shortWrite ? count - 1 : count;
    }

    // Answers to the coming requests in order; an empty one is silence.
    std::deque<Answer> answers;
    // Answers requests once the queue is empty.
    std::function<Answer(const std::vector<BYTE>&)> respond;
    std::vector<std::vector<BYTE>> requests;
    std::vector<BYTE> stale; // waiting before the first request
    int staleOversize = 0;   // datagrams too large for the receive buffer, before stale
    // Input that keeps arriving until the next request goes out; a reader that never
    // stops reading it sees the link fail after FloodLimit bytes.
    bool flood = false;
    long long flooded = 0;
    static constexpr long long FloodLimit = 10 * 1000 * 1000;
    bool failReads = false;
    bool shortWrite = false;
    bool failReadsAfterWrite = false;

private:
    CFakeTimeSource& m_time;
    std::deque<AnswerPiece> m_pending;
    DWORD m_sentAt = 0;
};

inline std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string hex;
    char pair[4];
    for (BYTE b : bytes)
    {
        std::snprintf(pair, sizeof pair, hex.empty() ? "%02X" : " %02X", b);
        hex += pair;
    }
    return hex;
}

inline Answer Whole(const std::vector<BYTE>& bytes)
{
    return Answer{AnswerPiece{bytes, 20}};
}
inline Answer Silence()
{
    return Answer{};
}
inline Answer Ack()
{
    return Whole({0xE5});
}

// Communication counts as running for the scope (exchanges run only while it does).
class CScopedMBusRunning
{
public:
    CScopedMBusRunning() : m_wasRunning(IsMBusRunning()) { SetMBusRunning(true); }
    ~CScopedMBusRunning() { SetMBusRunning(m_wasRunning); }
    CScopedMBusRunning(const CScopedMBusRunning&) = delete;
    CScopedMBusRunning& operator=(const CScopedMBusRunning&) = delete;

private:
    bool m_wasRunning;
};

// A connected channel with one primary-addressed device (address 5), fake time, fake
// link and a trace capture.
class MBusLinkFixture
{
public:
    MBusLinkFixture()
        : sleeper(time), m_timeScope(&time), m_previousSleeper(CMBusSleeper::SetInstance(&sleeper))
    {
        time.m_tick = 100000;
        auto fake = std::make_unique<CFakeMBusLink>(time);
        link = fake.get();
        channel.link = std::move(fake);
        channel.linkState = MBusLinkState::Connected;
        device.poll.retries = 0;
        device.poll.responseTimeout = 1000;
        device.poll.backOff = 0;
        device.poll.pause = 0;
        device.poll.cacheTime = 0;
        device.poll.maxTelegrams = 1;
        device.poll.initMode = 0;
        device.poll.resetSubCode = -1;
        device.primaryAddress = 5;
    }
    ~MBusLinkFixture()
    {
        CMBusSleeper::SetInstance(m_previousSleeper);
    }

    void UseSecondary(const std::string& address)
    {
        device.secondaryFlag = 1;
        device.primaryAddress = SecondaryAddressingPrimary;
        const std::vector<BYTE> bytes = Bytes(address);
        std::copy(bytes.begin(), bytes.end(), device.secondaryAddress);
    }

    CTraceCapture trace{2};
    CFakeTimeSource time;
    CFakeSleeper sleeper;
    CMBusChannelBranch channel;
    CMBusDeviceBranch device;
    CFakeMBusLink* link = nullptr;

private:
    CScopedTimeSource m_timeScope;
    CMBusSleeper* m_previousSleeper;
    CScopedMBusRunning m_running; // exchanges run while communication runs
};
