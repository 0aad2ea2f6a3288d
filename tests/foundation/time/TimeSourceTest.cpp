/*
 * Checks that CurrentTickCount returns the installed source's raw 32-bit tick unchanged, even next
 * to the wrap.
 */
#include "foundation/time/TimeSource.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

TEST(TimeSource, CurrentTickCountReadsTheInstalledSource)
{
    CFakeTimeSource source;
    source.m_tick = 0xFFFFFFF0;
    CScopedTimeSource installed(&source);
    EXPECT_EQ(CurrentTickCount(), 0xFFFFFFF0u);
    source.m_tick = 5;
    EXPECT_EQ(CurrentTickCount(), 5u);
}
