#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(MBusCommunication, StartRunsTheCloserAndStopEndsItWithTheTraceLines)
{
    CTraceCapture trace(0);
    InitializeMBusLocks();
    ASSERT_NE(GetTracePortLock(), nullptr);
    ASSERT_NE(GetTraceFileLock(), nullptr);

    EXPECT_TRUE(StartCommunication());
    EXPECT_TRUE(IsMBusRunning());
    EXPECT_EQ(GetMBusThreadCount(), 1); // the trace-file closer counted in before start returned
    EXPECT_TRUE(CTraceLog::GetInstance().IsFileOpen());

    EXPECT_TRUE(StopCommunication());
    EXPECT_FALSE(IsMBusRunning());
    EXPECT_EQ(GetMBusThreadCount(), 0);
    EXPECT_FALSE(CTraceLog::GetInstance().IsFileOpen());
    EXPECT_EQ(GetTraceFileLock(), nullptr);
    EXPECT_EQ(GetTracePortLock(), nullptr);

    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " - No Version Information"); // the test program has no version resource
    EXPECT_EQ(lines[1], " - Shutting down server");
}

DWORD WINAPI EndsAtOnce(LPVOID)
{
    return 0;
}

TEST(MBusCommunication, ThreadCountGuardCountsInAndOut)
{
    ResetMBusThreadCount();
    {
        CMBusThreadCountGuard counted;
        EXPECT_EQ(GetMBusThreadCount(), 1);
    }
    EXPECT_EQ(GetMBusThreadCount(), 0);
    (void)EndsAtOnce;
}
} // namespace
