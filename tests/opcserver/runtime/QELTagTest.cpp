/*
 * Tests the scan entry that ties a leaf to a channel, a rate and a last scan time. Its next due
 * time is derived from the rate and the scan time, and any step that moves the due time is
 * reported to the channel along with the old due time. A table of rate and scan-time steps checks
 * the due time after each step and whether a report was made. Other tests cover the defaults, the
 * IsDue boundary and the refusal to set a rate without a channel.
 */
#include "opcserver/runtime/QELTag.h"

#include "opcserver/runtime/ScanRequest.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/runtime/FakeChannels.h"

#include <gtest/gtest.h>

namespace
{
// Any non-NULL leaf pointer: the entry never calls into its leaf.
CQELLeaf* const SomeLeaf = reinterpret_cast<CQELLeaf*>(0x1000);

// One step of a due-time case: 'r' passes the argument as the rate and 's' as the last scan time;
// reported means the channel gains exactly one due-change entry.
struct DueStep
{
    char operation; // 'r' SetRate, 's' SetLastScanTime
    LONGLONG argument;
    LONGLONG expectedDue;
    bool reported; // the channel heard of a change
};
}

TEST(QELTag, NewEntryIsUnscheduledAndNeedsALeaf)
{
    CQELTag tag(SomeLeaf);
    EXPECT_EQ(tag.GetLeaf(), SomeLeaf);
    EXPECT_EQ(tag.GetChannel(), nullptr);
    EXPECT_EQ(tag.GetRate(), ScanRateNone);
    EXPECT_EQ(tag.GetLastScanTime(), 0);
    EXPECT_EQ(tag.GetNextDueTime(), INT64_MAX);
    EXPECT_FALSE(tag.IsDue(INT64_MAX - 1));
    EXPECT_THROW(CQELTag(nullptr), CInvalidArgException);
}

TEST(QELTag, DueTimeTable)
{
    struct Case
    {
        const char* name;
        std::vector<DueStep> steps;
    };
    // In the first case, rate 1000 on a never-scanned entry makes it due at 0. A scan at 5000
    // moves the due time to 5000 + 1000 = 6000, no rate makes it never due, and rate 1000 again
    // gives 6000 from the kept scan time. A step that leaves the due time unchanged reports
    // nothing.
    const Case cases[] = {
        {"rate on never scanned, scan, none, rate again",
         {{'r', 1000, 0, true},
          {'s', 5000, 6000, true},
          {'r', ScanRateNone, INT64_MAX, true},
          {'r', 1000, 6000, true}}},
        {"same rate or same scan time twice", {{'r', 1000, 0, true}, {'r', 1000, 0, false}, {'s', 5000, 6000, true},
                                                 {'s', 5000, 6000, false}}},
        {"rate change on a never-scanned entry stays due at once", {{'r', 1000, 0, true}, {'r', 2000, 0, false}}},
        {"scan without rate stays never due", {{'s', 5000, INT64_MAX, false}, {'r', 250, 5250, true}}},
        {"shorter rate after a scan", {{'r', 1000, 0, true}, {'s', 100, 1100, true}, {'r', 10, 110, true}}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        CRecordingDeviceChannel channel;
        CQELTag tag(SomeLeaf);
        tag.SetChannel(&channel);
        for (size_t index = 0; index < testCase.steps.size(); ++index)
        {
            const DueStep& step = testCase.steps[index];
            SCOPED_TRACE(index);
            // Kept so the test can check that the report carries the due time from before the
            // step.
            const LONGLONG dueBefore = tag.GetNextDueTime();
            const size_t reportsBefore = channel.m_dueChanges.size();
            if (step.operation == 'r')
                tag.SetRate(static_cast<DWORD>(step.argument));
            else
                tag.SetLastScanTime(step.argument);
            EXPECT_EQ(tag.GetNextDueTime(), step.expectedDue);
            // ASSERT ends the case before back() is read from a log of the wrong size.
            ASSERT_EQ(channel.m_dueChanges.size(), reportsBefore + (step.reported ? 1 : 0));
            if (step.reported)
            {
                EXPECT_EQ(channel.m_dueChanges.back().first, &tag);
                EXPECT_EQ(channel.m_dueChanges.back().second, dueBefore);
            }
        }
    }
}

TEST(QELTag, IsDueAtAndAfterTheDueTime)
{
    CRecordingDeviceChannel channel;
    CQELTag tag(SomeLeaf);
    tag.SetChannel(&channel);
    tag.SetRate(1000);
    EXPECT_TRUE(tag.IsDue(0));
    tag.SetLastScanTime(5000);
    EXPECT_FALSE(tag.IsDue(5999));
    // IsDue holds from the due time itself onward.
    EXPECT_TRUE(tag.IsDue(6000));
    EXPECT_TRUE(tag.IsDue(6001));
}

TEST(QELTag, ReportingWithoutChannelIsRefused)
{
    CQELTag tag(SomeLeaf);
    EXPECT_THROW(tag.SetRate(1000), CInvalidArgException);
}
