/*
 * Checks WriteTrace output in the trace file captured by CTraceCapture. It covers the level
 * filter, header and hex dump line forms, record-index marks in level-2 dumps, the 127-character
 * line cut and time stamp, and entries dropped without a file or lock. Text shows each line
 * beginning with a time stamp and thread id in brackets. The expected Lines values start after
 * that, with a direction arrow or " - " and text.
 */
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/trace/TraceLog.h"
#include "tests/mbus/MBusTestSupport.h"
#include "tests/support/FakeTimeSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

const BYTE ShortFrame[] = {0x10, 0x5B, 0x01, 0x5C, 0x16};

// An entry is written when its level is at most the file level; file level -1 writes nothing.
TEST(TraceLog, LevelsDecideWhatIsWritten)
{
    const struct
    {
        int fileLevel;
        Lines lines;
    } cases[] = {
        {-1, {}},
        {0, {" - level 0"}},
        {1, {" - level 0", " - level 1"}},
        {2, {" - level 0", " - level 1", " - level 2"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileLevel);
        CTraceCapture trace(c.fileLevel);
        for (int level = 0; level <= 2; ++level)
            WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, ("level " + std::to_string(level)).c_str(),
                       level);
        EXPECT_EQ(trace.Lines(), c.lines);
    }
}

TEST(TraceLog, TextFrameAndPlainDumpLines)
{
    CTraceCapture trace(2);
    CMBusChannelBranch channel;
    channel.SetName("c1");
    CMBusDeviceBranch device;
    device.SetName("d1");
    std::vector<BYTE> frame17(17);
    for (int i = 0; i < 17; ++i)
        frame17[i] = static_cast<BYTE>(0xA0 + i);

    // A sent frame at level 1 gives a header line naming channel and device, then its bytes in
    // lowercase hex.
    WriteTrace(&channel, &device, ShortFrame, 5, TraceDirectionSent, nullptr, 1);
    // 17 bytes take two dump lines, 16 on the first and 1 on the second.
    WriteTrace(&channel, &device, frame17.data(), 17, TraceDirectionReceived, nullptr, 1);
    // A zero length gives the header line only.
    WriteTrace(&channel, &device, ShortFrame, 0, TraceDirectionReceived, nullptr, 1);
    // Text with bytes gives the text line, then the dump.
    WriteTrace(&channel, nullptr, ShortFrame, 2, TraceDirectionSent, "with bytes", 0);
    // A negative length and a direction other than sent give only a "<-" header; absent names
    // leave just the dot.
    WriteTrace(nullptr, nullptr, ShortFrame, -1, 7, nullptr, 0);
    // Level 2 without a device: only its first line.
    WriteTrace(&channel, nullptr, ShortFrame, 5, TraceDirectionReceived, nullptr, 2);
    EXPECT_EQ(trace.Lines(), (Lines{
                                 " -> c1.d1",
                                 "         -> 10 5b 01 5c 16 ",
                                 " <- c1.d1",
                                 "         <- a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af ",
                                 "         <- b0 ",
                                 " <- c1.d1",
                                 " - with bytes",
                                 "         -> 10 5b ",
                                 " <- .",
                                 " <- c1.",
                             }));
    // Lines end in CR LF because the file is written in text mode.
    EXPECT_NE(trace.Text().find("\r\n"), std::string::npos); // text mode: CR LF
}

TEST(TraceLog, MarkedDumpFollowsTheRecordIndex)
{
    CTraceCapture trace(2);
    CMBusDeviceBranch device;
    device.SetName("d1");
    std::vector<BYTE> frame(20);
    for (int i = 0; i < 20; ++i)
        frame[i] = static_cast<BYTE>(i);
    // In the first case the bars fall before offsets 5, 9 and 18, the third field of the entries
    // whose first field is 1, and the entry at 3 is not marked. In the second case only offset 7
    // of the last entry is marked. An entry at offset 0 or an empty index gives a plain dump.
    const struct
    {
        const char* name;
        std::vector<CMBusRecordIndexEntry> index;
        WORD telegramCounter;
        std::vector<std::string> dump;
    } cases[] = {
        {"entries of the telegram just indexed",
         {{0, 0, 3, 2}, {1, 1, 5, 4}, {1, 2, 9, 2}, {1, 3, 18, 2}},
         3,
         {"         <- 00 01 02 03 04|05 06 07 08|09 0a 0b 0c 0d 0e 0f ", "         <- 10 11|12 13 "}},
        {"no entry of that telegram: the last one", {{0, 0, 3, 2}, {0, 1, 7, 2}}, 9,
         {"         <- 00 01 02 03 04 05 06|07 08 09 0a 0b 0c 0d 0e 0f ", "         <- 10 11 12 13 "}},
        {"fixed structure: offset 0, no marks", {{0, 0, 0, 20}}, 2,
         {"         <- 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ", "         <- 10 11 12 13 "}},
        {"empty index", {}, 2,
         {"         <- 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ", "         <- 10 11 12 13 "}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.recordIndex = c.index;
        device.telegramCounter = c.telegramCounter;
        trace.Text();
        // The file is deleted between cases so each comparison sees only that case's lines.
        DeleteFileA(trace.Path().c_str());
        WriteTrace(nullptr, &device, frame.data(), 20, TraceDirectionReceived, nullptr, 2);
        Lines expected = {" <- .d1"};
        expected.insert(expected.end(), c.dump.begin(), c.dump.end());
        EXPECT_EQ(trace.Lines(), expected);
    }
}

TEST(TraceLog, FrameLineCutAt127CharactersAndTimeStampForm)
{
    CFakeTimeSource clock;
    SYSTEMTIME utc = {2026, 3, 0, 4, 5, 6, 7, 89};
    // A fixed UTC time is installed as the time source for the rest of the test, so the stamp is
    // predictable. Its form is two-digit year, month, day, then the time with milliseconds.
    SystemTimeToFileTime(&utc, &clock.m_systemTime);
    CScopedTimeSource installed(&clock);
    CTraceCapture trace(1);
    CMBusChannelBranch channel;
    channel.SetName(std::string(200, 'c').c_str());
    WriteTrace(&channel, nullptr, nullptr, 0, TraceDirectionSent, nullptr, 1);
    const std::string text = trace.Text();
    ASSERT_GE(text.size(), 2u);
    // The 200-character channel name makes the line cut so that CR LF starts at index 127.
    EXPECT_EQ(text.find("\r\n"), 127u) << text;
    // Local time of the test time zone (Europe/Berlin, UTC+1 in March).
    EXPECT_EQ(text.rfind("26-03-04 06:06:07.089 [" + std::to_string(GetCurrentThreadId()) + "] -> ccc", 0), 0u)
        << text;
}

// The first entry is dropped because its folder does not exist and no file opens. The second is
// dropped because the lock is deleted. Entries are written again after InitializeMBusLocks.
TEST(TraceLog, EntriesWithoutTheLockOrAFileAreDropped)
{
    CTraceCapture trace(2);
    CTraceLog::GetInstance().SetFilePath((trace.Folder().Path() + "\\missing\\Vexmor.LOG").c_str());
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "dropped", 0);
    EXPECT_FALSE(CTraceLog::GetInstance().IsFileOpen());
    CTraceLog::GetInstance().SetFilePath(trace.Path().c_str());
    DeleteTraceFileLock();
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "dropped too", 0);
    InitializeMBusLocks();
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "kept", 0);
    EXPECT_EQ(trace.Lines(), Lines{" - kept"});
}
} // namespace
