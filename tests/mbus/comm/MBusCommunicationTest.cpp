#include "foundation/settings/Registry.h"
#include "foundation/sync/SynCriticalSection.h"
#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusConnectionMachine.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/comm/MBusThreadStarter.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/trace/TracePortSettings.h"
#include "opcserver/runtime/QELRoot.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(MBusCommunication, StartRunsTheCloserAndStopEndsItWithTheTraceLines)
{
    CTraceCapture trace(0);
    InitializeMBusLocks();
    ASSERT_NE(GetTracePortLock(), nullptr);
    ASSERT_NE(GetTraceFileLock(), nullptr);
    CSynCriticalSection* fetchedBeforeStop = GetTracePortLock();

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
    // A channel thread that fetched the lock just before the stop may still enter it.
    ASSERT_TRUE(fetchedBeforeStop->TryEnter());
    fetchedBeforeStop->Leave();

    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], " - No Version Information"); // the test program has no version resource
    EXPECT_EQ(lines[1], " - Shutting down server");
}

// An entry that fetched the trace-file lock before the stop deleted it, and gets it only
// after the last close, is dropped: the file is not left open without a closer.
TEST(MBusCommunication, EntryThatGetsTheTraceFileLockAfterTheLastCloseIsDropped)
{
    CTraceCapture trace(0);
    InitializeMBusLocks();
    CSynCriticalSection* lock = GetTraceFileLock();
    ASSERT_NE(lock, nullptr);
    lock->Enter(); // the stop enters it again on this thread
    std::thread late([] { WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "late", 0); });
    Sleep(200); // time for the entry to fetch the lock and wait for it
    EXPECT_TRUE(StopCommunication());
    lock->Leave();
    late.join();
    EXPECT_FALSE(CTraceLog::GetInstance().IsFileOpen());
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{" - Shutting down server"});

    // The next start's locks write again.
    InitializeMBusLocks();
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "again", 0);
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{" - Shutting down server", " - again"}));
}

TEST(MBusCommunication, TracePortSettingsKeepTheirDefaultsWhenMissing)
{
    CRegistry tests(HKEY_CURRENT_USER, "Software\\MBusTests");
    tests.DeleteSubKeyTree("TracePort");
    CRegistry settings(HKEY_CURRENT_USER, "Software\\MBusTests\\TracePort");
    const CTracePortSettings defaults = ReadTracePortSettings(&settings);
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.port, 12845);
    EXPECT_FALSE(ReadTracePortSettings(nullptr).enabled);

    ASSERT_TRUE(settings.WriteBool(TraceEnableValue, true));
    ASSERT_TRUE(settings.WriteDWORD(TracePortValue, 4711));
    const CTracePortSettings read = ReadTracePortSettings(&settings);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.port, 4711);
    tests.DeleteSubKeyTree("TracePort");
}

// Start and stop with the trace port enabled, again and again: its thread listens on a
// free port and ends within the stop.
TEST(MBusCommunication, StartReturnsWithTheTracePortEnabled)
{
    CTraceCapture trace(0);
    InitializeMBusLocks();
    CRegistry tests(HKEY_CURRENT_USER, "Software\\MBusTests");
    CRegistry settings(HKEY_CURRENT_USER, "Software\\MBusTests\\TracePortStart");
    ASSERT_TRUE(settings.WriteBool(TraceEnableValue, true));
    ASSERT_TRUE(settings.WriteDWORD(TracePortValue, 0)); // a free port: the port listens now
    for (int run = 0; run < 20; ++run)
    {
        InitializeMBusLocks();
        EXPECT_TRUE(StartCommunication(nullptr, &settings));
        EXPECT_TRUE(IsMBusRunning());
        EXPECT_TRUE(StopCommunication());
        EXPECT_EQ(GetMBusThreadCount(), 0);
    }
    tests.DeleteSubKeyTree("TracePortStart");
}

TEST(MBusCommunication, CloserClosesTheTraceFileWhileRunning)
{
    CTraceCapture trace(0);
    SetMBusRunning(true);
    std::thread closer([] { RunTraceFileCloser(5, 20); });
    for (int entry = 0; entry < 3; ++entry)
    {
        WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "entry", 0);
        EXPECT_TRUE(CTraceLog::GetInstance().IsFileOpen());
        // Closed within a generous window; the next entry opens it again.
        for (int wait = 0; wait < 400 && CTraceLog::GetInstance().IsFileOpen(); ++wait)
            Sleep(5);
        EXPECT_FALSE(CTraceLog::GetInstance().IsFileOpen());
    }
    SetMBusRunning(false);
    closer.join();
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{" - entry", " - entry", " - entry"}));
}

// Fails to start the connection threads; the others start as usual.
class CFailingConnectionStarter : public CMBusThreadStarter
{
public:
    HANDLE Start(LPTHREAD_START_ROUTINE routine, LPVOID parameter) override
    {
        if (routine != ConnectionThread)
            return CMBusThreadStarter::Start(routine, parameter);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
};

// A thread that cannot be started is traced; start and stop still count the others in
// and out.
TEST(MBusCommunication, ThreadThatCannotStartIsTraced)
{
    CTraceCapture trace(0);
    InitializeMBusLocks();
    CQELRoot root; // deletes its branches
    auto* channel = new CMBusChannelBranch;
    channel->SetName("c1");
    channel->idleDisconnect = 1000;
    root.AddBranch(channel);
    CFailingConnectionStarter failing;
    CMBusThreadStarter* previous = CMBusThreadStarter::SetInstance(&failing);

    EXPECT_TRUE(StartCommunication(&root));
    CMBusThreadStarter::SetInstance(previous);
    EXPECT_EQ(GetMBusThreadCount(), 1); // the trace-file closer only
    EXPECT_TRUE(StopCommunication());
    EXPECT_EQ(GetMBusThreadCount(), 0);

    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], " - c1: Could not start the thread (error 8)");
    EXPECT_EQ(lines[2], " - Shutting down server");
}
} // namespace
