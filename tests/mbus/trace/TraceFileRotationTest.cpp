/*
 * Checks trace file rotation. The trace log moves its file to a numbered copy once the size limit
 * is reached, RotateTraceFiles shifts existing copies up with .001 the newest and enforces a copy
 * count, and MakeTraceFileCopyPath forms the copy names.
 */
#include "mbus/trace/TraceFileRotation.h"
#include "mbus/trace/TraceLog.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Names = std::vector<std::string>;

TEST(TraceFileRotation, RotatesAtTheSizeLimitBeforeTheEntry)
{
    // With SetMaxSize(1), a file of 1048576 bytes is rotated before the entry is written, while
    // one byte less is not.
    for (const size_t size : {size_t{1048575}, size_t{1048576}})
    {
        SCOPED_TRACE(size);
        CTraceCapture trace(0);
        CTraceLog::GetInstance().SetMaxSize(1);
        WriteWholeFile(trace.Path(), std::string(size, 'x'));
        WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, "entry", 0);
        const std::string log = trace.Text();
        if (size < 1048576)
        {
            EXPECT_EQ(trace.Folder().List(), Names{"Vexmor.LOG"});
            EXPECT_EQ(log.substr(0, size), std::string(size, 'x'));
        }
        else
        {
            EXPECT_EQ(trace.Folder().List(), (Names{"Vexmor.001", "Vexmor.LOG"}));
            EXPECT_EQ(ReadWholeFile(trace.Folder().File("Vexmor.001")).size(), size);
            // After rotation the new log holds only the entry.
            EXPECT_EQ(log.find('x'), std::string::npos);
        }
        EXPECT_NE(log.find(" - entry\r\n"), std::string::npos);
    }
}

TEST(TraceFileRotation, KeepsNumTraceFilesCopies)
{
    CTemporaryFolder folder;
    const CString log = folder.File("Vexmor.LOG").c_str();
    for (int rotation = 1; rotation <= 5; ++rotation)
    {
        WriteWholeFile(folder.File("Vexmor.LOG"), "log " + std::to_string(rotation));
        // With a count of 3, five rotations leave .001 holding the newest log and .003 the third
        // newest; older copies are deleted.
        RotateTraceFiles(log, 3);
    }
    EXPECT_EQ(folder.List(), (Names{"Vexmor.001", "Vexmor.002", "Vexmor.003"}));
    EXPECT_EQ(ReadWholeFile(folder.File("Vexmor.001")), "log 5");
    EXPECT_EQ(ReadWholeFile(folder.File("Vexmor.003")), "log 3");
}

TEST(TraceFileRotation, LeftOverCopiesMoveUpAndNegativeCountsDeleteNothing)
{
    CTemporaryFolder folder;
    const CString log = folder.File("Vexmor.LOG").c_str();
    WriteWholeFile(folder.File("Vexmor.LOG"), "log");
    WriteWholeFile(folder.File("Vexmor.001"), "one");
    WriteWholeFile(folder.File("Vexmor.007"), "seven");
    WriteWholeFile(folder.File("Vexmor.txt"), "other");
    // Every existing copy moves up one number and files with other extensions are untouched. With
    // count 1 the old .001 is gone, while .007 survives as .008.
    RotateTraceFiles(log, 1);
    EXPECT_EQ(folder.List(), (Names{"Vexmor.001", "Vexmor.008", "Vexmor.txt"}));

    WriteWholeFile(folder.File("Vexmor.LOG"), "log 2");
    // A negative count deletes nothing: all copies move up again.
    RotateTraceFiles(log, -1);
    EXPECT_EQ(folder.List(), (Names{"Vexmor.001", "Vexmor.002", "Vexmor.009", "Vexmor.txt"}));
    EXPECT_EQ(ListTraceFileNumbers(log).size(), 3u);
    // A dot in the folder name is not taken as an extension. The number is padded to at least
    // three digits.
    EXPECT_EQ(MakeTraceFileCopyPath("C:\\a.b\\log", 12), "C:\\a.b\\log.012");
    EXPECT_EQ(MakeTraceFileCopyPath("C:\\x\\Vexmor.LOG", 1234), "C:\\x\\Vexmor.1234");
}
} // namespace
