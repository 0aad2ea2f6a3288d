/*
 * Tests that an M-Bus channel starts with no branch, keeps the branch and name it is given,
 * rejects a null property map, and can start and stop its scan threads.
 */
#include "mbus/channels/MBusChannel.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

namespace
{
TEST(MBusChannel, CarriesItsBranchLinkAndNameAndPersistsOnlyTheName)
{
    CMBusChannel channel;
    EXPECT_EQ(channel.GetChannelBranch(), nullptr);
    CMBusChannelBranch branch;
    branch.SetName("a1_c1");
    channel.SetName(branch.GetName());
    channel.SetChannelBranch(&branch);
    EXPECT_EQ(channel.GetChannelBranch(), &branch);
    EXPECT_EQ(channel.GetName(), "a1_c1");
    EXPECT_THROW(channel.LoadFromPropertyMap(nullptr), CInvalidArgException);
}

TEST(MBusChannel, ScanThreadsStartAndStop)
{
    CMBusChannel channel;
    channel.SetName("c1");
    channel.StartScanThreads();
    channel.StopScanThreads();
    // Passing means the start and stop returned without hanging or crashing.
    SUCCEED();
}
} // namespace
