/*
 * Checks that CTickClock extends a wrapping 32-bit tick source to a 64-bit count by adding 2^32
 * each time the raw value goes backwards. Several threads reading at once must count a single wrap
 * only once. The process clock and GetTickCount64Plus read whichever source is installed and fall
 * back to the real tick count once it is removed.
 */
#include "foundation/time/FileTime.h"
#include "foundation/time/TickClock.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(TickClock, CountsWrapsOfTheRawTickCount)
{
    CFakeTimeSource source;
    CTickClock clock(&source);
    struct Step
    {
        DWORD raw;
        LONGLONG expected;
    };
    // 0xFFFFFFF0 then 0xFFFFFFFF is no wrap. 0x10 is lower, so it adds 2^32, and reading 0x10
    // again adds nothing. 0x7FFFFFFF stays in the same round, and 0x5 is lower again, so it adds a
    // second 2^32.
    const Step steps[] = {
        {0xFFFFFFF0, 0xFFFFFFF0},
        {0xFFFFFFFF, 0xFFFFFFFF},
        {0x10, (1LL << 32) + 0x10},
        {0x10, (1LL << 32) + 0x10},
        {0x7FFFFFFF, (1LL << 32) + 0x7FFFFFFF},
        {0x5, (2LL << 32) + 0x5},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.raw);
        source.m_tick = step.raw;
        EXPECT_EQ(clock.Now(), step.expected);
    }
    // Restart drops the counted wraps, so the same raw 5 reads as 5.
    clock.Restart();
    EXPECT_EQ(clock.Now(), 0x5);
}

TEST(TickClock, ConcurrentReadersCountOneWrapOnce)
{
    CFakeTimeSource source;
    CTickClock clock(&source);
    source.m_tick = 0xFFFFFFF0;
    clock.Now();
    source.m_tick = 0x10;
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 8; ++reader)
        readers.emplace_back([&] {
            for (int read = 0; read < 1000; ++read)
                clock.Now();
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(clock.Now(), (1LL << 32) + 0x10);
}

TEST(TickClock, ProcessClockReadsTheInstalledSource)
{
    CFakeTimeSource source;
    source.m_tick = 1234;
    source.m_systemTime = UInt64ToFileTime(0x01D0000012345678ULL);
    {
        CScopedTimeSource installed(&source);
        CTickClock::GetProcessClock().Restart();
        EXPECT_EQ(GetTickCount64Plus(), 1234);
        source.m_tick = 5;
        // The raw tick fell from 1234 to 5, so the process clock counts one wrap.
        EXPECT_EQ(GetTickCount64Plus(), (1LL << 32) + 5);
        const FILETIME now = GetCurrentFileTime();
        EXPECT_TRUE(IsEqualFileTime(&now, &source.m_systemTime));
    }
    CTickClock::GetProcessClock().Restart();
    // Bracketing the read with two real tick readings checks the real source without a fixed
    // value.
    const DWORD before = GetTickCount();
    const LONGLONG real = GetTickCount64Plus();
    const DWORD after = GetTickCount();
    EXPECT_GE(real, static_cast<LONGLONG>(before));
    EXPECT_LE(real, static_cast<LONGLONG>(after));
}
