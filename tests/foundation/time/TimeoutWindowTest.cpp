/*
 * Tests the time-out window helpers from tables. The 32-bit ones work with tick counts that wrap.
 * The 64-bit ones work with counts that never wrap and raise when their invariants break.
 * IsLimitExceeded turns true only one tick after the point where the window has elapsed.
 */
#include "foundation/time/TimeoutWindow.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct WindowCase
{
    DWORD start;
    DWORD timeout;
    DWORD now;
    bool elapsed;
    DWORD remaining;
};

// The rows follow now minus start taken modulo 2^32. From 0xFFFFFF00, now 0x50 is 0x150 in, which
// leaves 0xB0 of 0x200. Now 0xFFFFFEFF is one tick before the start, which comes out as 0xFFFFFFFF
// in and so counts as elapsed.
const WindowCase WindowCases[] = {
    {100, 50, 100, false, 50},
    {100, 50, 149, false, 1},
    {100, 50, 150, true, 0},
    {100, 50, 99, true, 0},
    {100, 0, 100, true, 0},
    // The window wraps past 0.
    {0xFFFFFF00, 0x200, 0x50, false, 0xB0},
    {0xFFFFFF00, 0x200, 0xFFFFFFFF, false, 0x101},
    {0xFFFFFF00, 0x200, 0x100, true, 0},
    {0xFFFFFF00, 0x200, 0xFFFFFEFF, true, 0},
    // An infinite time-out never elapses.
    {100, INFINITE, 99, false, INFINITE},
    {0, INFINITE, 0xFFFFFFFF, false, INFINITE},
};
}

TEST(TimeoutWindow, ThirtyTwoBitWindowsWrap)
{
    for (const WindowCase& test : WindowCases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << test.start << " + " << test.timeout << " at " << test.now);
        EXPECT_EQ(IsTimeoutElapsed(test.start, test.timeout, test.now), test.elapsed);
        EXPECT_EQ(GetRemainingTimeout(test.start, test.timeout, test.now), test.remaining);
    }
}

TEST(TimeoutWindow, SixtyFourBitWindows)
{
    constexpr LONGLONG Wrapped = 1LL << 32;
    struct Case
    {
        LONGLONG start;
        DWORD timeout;
        LONGLONG now;
        bool elapsed;
        LONGLONG remaining;
    };
    // Here the start plus the time-out must lie beyond the count being read. Wrapped - 0x10 + 0x20
    // ends at Wrapped + 0x10, so one tick before that leaves 1.
    const Case cases[] = {
        {100, 50, 100, false, 50},
        {100, 50, 149, false, 1},
        {100, 50, 150, true, 0},
        {100, 50, 1000, true, 0},
        {Wrapped - 0x10, 0x20, Wrapped + 0x0F, false, 1},
        {Wrapped - 0x10, 0x20, Wrapped + 0x10, true, 0},
        {0, INFINITE, std::numeric_limits<LONGLONG>::max(), false, INFINITE},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.start << " + " << test.timeout << " at " << test.now);
        EXPECT_EQ(IsTimeoutElapsed64(test.start, test.timeout, test.now), test.elapsed);
        EXPECT_EQ(GetRemainingTimeout64(test.start, test.timeout, test.now), test.remaining);
    }
}

TEST(TimeoutWindow, SixtyFourBitInvariantsRaise)
{
    constexpr LONGLONG Latest = std::numeric_limits<LONGLONG>::max();
    // The window's end lies past the tick range.
    EXPECT_THROW(IsTimeoutElapsed64(Latest - 10, 11, 0), CInvalidArgException);
    EXPECT_NO_THROW(IsTimeoutElapsed64(Latest - 10, 10, 0));
    // A now before the start: the remainder would exceed the time-out.
    EXPECT_THROW(GetRemainingTimeout64(100, 50, 99), CInvalidArgException);
}

TEST(TimeoutWindow, LimitIsExceededOnlyPastIt)
{
    struct Case
    {
        DWORD start;
        DWORD limit;
        DWORD now;
        bool exceeded;
    };
    // Exceeded means more than the limit has passed: start 100 with limit 50 is exceeded at 151,
    // not 150. Across the wrap, 0xFFFFFF00 + 0x200 ends at 0x100, so 0x101 is the first exceeded
    // tick.
    const Case cases[] = {
        {100, 50, 149, false},
        {100, 50, 150, false}, // where IsTimeoutElapsed is already true
        {100, 50, 151, true},
        {100, 0, 100, false},
        {100, 0, 101, true},
        {0xFFFFFF00, 0x200, 0x100, false},
        {0xFFFFFF00, 0x200, 0x101, true},
        {0, INFINITE, 0xFFFFFFFF, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << test.start << " + " << test.limit << " at " << test.now);
        EXPECT_EQ(IsLimitExceeded(test.start, test.limit, test.now), test.exceeded);
    }
}
