/*
 * Tests how configuration rows become root defaults and channel settings, and checks the channel
 * status leaves. A [ROOT] row fills table defaults into empty columns. A [CHANNEL] row takes its
 * own column, else its [AREA]'s, else the root's, and negative times are replaced by the root's.
 * Channel enablement is read from ChannelControl.dat in the Windows folder, and rows that are too
 * short are refused.
 */
#include "mbus/config/MBusArea.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusChannelStatusLeaf.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Builds a 19-column [ROOT] row from column-to-text pairs. A failed parse is reported, but the
// defaults are still returned.
CMBusRootDefaults ParsedRoot(std::initializer_list<std::pair<const int, std::string>> columns)
{
    CMBusRootDefaults root;
    CStringArray row;
    SplitLine(ConfigLine(19, columns), row);
    EXPECT_TRUE(root.ParseRootRow(row));
    return root;
}

// Channel rows are built 35 columns wide. area may be null for a channel without one.
bool ParseChannel(CMBusChannelBranch& channel, std::initializer_list<std::pair<const int, std::string>> columns,
                  const CMBusArea* area, const CMBusRootDefaults& root)
{
    CStringArray row;
    SplitLine(ConfigLine(35, columns), row);
    return channel.Parse(row, area, root);
}

TEST(RootDefaults, ZeroBeforeAnyRootRowAndTableDefaultsForEmptyColumns)
{
    CMBusRootDefaults before;
    // Before any root row is parsed, every poll value is 0 rather than a table default.
    for (int i = 0; i < CMBusPollSettings::ValueCount; ++i)
        EXPECT_EQ(before.poll.Value(i), 0);
    EXPECT_EQ(before.connectOnDemand, 0);
    EXPECT_EQ(before.idleDisconnect, 0);

    // Only columns 9 and 16 are given, so every other value comes from the table defaults, such as
    // 120000 for the back-off.
    const CMBusRootDefaults root = ParsedRoot({{0, "[ROOT]"}, {9, "500"}, {16, "01"}});
    EXPECT_EQ(root.poll.retries, 1);
    EXPECT_EQ(root.poll.responseTimeout, 500);
    EXPECT_EQ(root.poll.backOff, 120000);
    EXPECT_EQ(root.poll.pause, 50);
    EXPECT_EQ(root.poll.cacheTime, 30000);
    EXPECT_EQ(root.poll.maxTelegrams, 100);
    EXPECT_EQ(root.poll.initMode, 1);
    EXPECT_EQ(root.poll.resetSubCode, -1);
    EXPECT_EQ(root.poll.dataSend, "01");
    EXPECT_EQ(root.connectOnDemand, 0);
    EXPECT_EQ(root.idleDisconnect, 20000);

    // A short row changes nothing.
    CMBusRootDefaults unchanged;
    CStringArray shortRow;
    // 18 columns are one short of the 19 a root row needs, so parsing fails and column 9's 7 is
    // not taken.
    SplitLine(ConfigLine(18, {{0, "[ROOT]"}, {9, "7"}}), shortRow);
    EXPECT_FALSE(unchanged.ParseRootRow(shortRow));
    EXPECT_EQ(unchanged.poll.responseTimeout, 0);
}

TEST(ChannelParse, InheritanceFromAreaAndRoot)
{
    // The root sets only column 17, so its connectOnDemand is 1 and its times are table defaults,
    // such as 3000.
    const CMBusRootDefaults root = ParsedRoot({{0, "[ROOT]"}, {17, "1"}});
    CMBusArea area;
    CStringArray areaRow;
    SplitLine(ConfigLine(19, {{0, "[AREA]"}, {5, "North"}, {8, "5"}, {10, "-1"}, {16, "0A"}}), areaRow);
    ASSERT_TRUE(area.Parse(areaRow));
    // An empty area column is held as NotSet, so the channel falls through to the root.
    EXPECT_EQ(area.connectOnDemand, NotSet);

    // With an area: own column, else the area's; -1 (explicit or the area's) from [ROOT],
    // and so is any other negative time.
    CMBusChannelBranch withArea;
    ASSERT_TRUE(ParseChannel(withArea, {{0, "[CHANNEL]"}, {1, "c1"}, {5, "north"}, {9, "-1"}, {11, "-3"}, {19, "0"}},
                             &area, root));
    // The name joins the channel's column 5 text and its column 1 name with an underscore.
    EXPECT_EQ(withArea.GetName(), "north_c1");
    EXPECT_EQ(withArea.areaName, "north");
    EXPECT_EQ(withArea.poll.retries, 5);
    EXPECT_EQ(withArea.poll.responseTimeout, 3000);
    EXPECT_EQ(withArea.poll.backOff, 120000);
    EXPECT_EQ(withArea.poll.pause, 50);
    EXPECT_EQ(withArea.poll.dataSend, "0A");
    EXPECT_EQ(withArea.connectOnDemand, 1);   // area and row empty: [ROOT]
    EXPECT_EQ(withArea.idleDisconnect, 20000); // TCP on demand keeps it

    // Without an area an explicit -1 stays, but not as a time: a time takes [ROOT]'s.
    CMBusChannelBranch withoutArea;
    // Column 13's -1 is kept as maxTelegrams. Column 9's -1 is a time, so it becomes the root's
    // 3000 and is listed once in ReplacedTimes with both values.
    ASSERT_TRUE(ParseChannel(withoutArea, {{0, "[CHANNEL]"}, {1, "c2"}, {9, "-1"}, {13, "-1"}}, nullptr, root));
    EXPECT_EQ(withoutArea.poll.responseTimeout, 3000);
    EXPECT_EQ(withoutArea.poll.maxTelegrams, -1);
    EXPECT_EQ(withoutArea.poll.retries, 1);
    EXPECT_EQ(withoutArea.poll.dataSend, "");
    ASSERT_EQ(withoutArea.ReplacedTimes().size(), 1u);
    EXPECT_STREQ(withoutArea.ReplacedTimes()[0].name, "response time-out");
    EXPECT_EQ(withoutArea.ReplacedTimes()[0].configured, -1);
    EXPECT_EQ(withoutArea.ReplacedTimes()[0].used, 3000);
}

TEST(ChannelParse, IdleDisconnectOnlyForTcpAndSerialOnDemand)
{
    const CMBusRootDefaults root = ParsedRoot({{0, "[ROOT]"}});
    const struct
    {
        const char* linkType;
        const char* onDemand;
        int idle;
    } cases[] = {{"0", "1", 5000}, {"4", "1", 5000}, {"2", "1", 0}, {"0", "0", 0}, {"7", "1", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.linkType) + "/" + c.onDemand);
        CMBusChannelBranch channel;
        ASSERT_TRUE(ParseChannel(channel, {{0, "[CHANNEL]"}, {1, "c"}, {17, c.onDemand}, {18, "5000"}, {19, c.linkType}},
                                 nullptr, root));
        EXPECT_EQ(channel.idleDisconnect, c.idle);
    }
}

TEST(ChannelParse, LinkColumnsAndTheirDefaults)
{
    // A root that was never parsed still gives the link columns their own defaults.
    const CMBusRootDefaults root;
    CMBusChannelBranch defaults;
    ASSERT_TRUE(ParseChannel(defaults, {{0, "[CHANNEL]"}, {1, "c"}}, nullptr, root));
    EXPECT_EQ(defaults.linkType, MBusLinkType::Tcp);
    EXPECT_EQ(defaults.baudRateIndex, 3);
    EXPECT_EQ(defaults.dataBits, 1);
    EXPECT_EQ(defaults.stopBits, 0);
    EXPECT_EQ(defaults.parity, 2);
    EXPECT_EQ(defaults.reconnectWait, 60000);
    EXPECT_EQ(defaults.dnsCacheTime, 0);

    CMBusChannelBranch serial;
    ASSERT_TRUE(ParseChannel(serial, {{0, "[CHANNEL]"}, {1, "c"}, {19, "4"}, {20, "host"}, {21, "10001"}, {24, "5"},
                                      {25, "6"}, {26, "7"}, {27, "1"}, {28, "0"}, {29, "1"}, {30, "1000"}, {34, "900"}},
                             nullptr, root));
    EXPECT_EQ(serial.linkType, MBusLinkType::Serial);
    EXPECT_EQ(serial.host, "host");
    EXPECT_EQ(serial.port, 10001);
    EXPECT_EQ(serial.comPort, 5);
    EXPECT_EQ(serial.baudRateIndex, 6);
    EXPECT_EQ(serial.dataBits, 7);
    EXPECT_EQ(serial.stopBits, 1);
    EXPECT_EQ(serial.parity, 0);
    EXPECT_EQ(serial.handshake, 1);
    EXPECT_EQ(serial.reconnectWait, 1000);
    EXPECT_EQ(serial.dnsCacheTime, 900);

    CMBusChannelBranch tooShort;
    CStringArray row;
    // 34 columns are one short of a channel row, so parsing fails.
    SplitLine(ConfigLine(34, {{0, "[CHANNEL]"}, {1, "c"}}), row);
    EXPECT_FALSE(tooShort.Parse(row, nullptr, root));
}

// ChannelControl.dat lives in the prefix's Windows folder.
class ChannelControl : public testing::Test
{
protected:
    void TearDown() override
    {
        for (const char* section : {"cc_zero", "cc_one", "cc_nokey", "cc_absent", "cc_other"})
            WritePrivateProfileStringA(section, nullptr, nullptr, ChannelControlFileName);
    }

    bool Enabled(const char* name)
    {
        CMBusChannelBranch channel;
        EXPECT_TRUE(ParseChannel(channel, {{0, "[CHANNEL]"}, {1, name}}, nullptr, CMBusRootDefaults()));
        return channel.enabled;
    }
};

TEST_F(ChannelControl, EnabledUnlessTheChannelsSectionSaysZero)
{
    EXPECT_TRUE(Enabled("cc_absent"));
    WritePrivateProfileStringA("cc_zero", ChannelControlEnabledKey, "0", ChannelControlFileName);
    WritePrivateProfileStringA("cc_one", ChannelControlEnabledKey, "1", ChannelControlFileName);
    WritePrivateProfileStringA("cc_nokey", "Other", "0", ChannelControlFileName);
    WritePrivateProfileStringA("cc_other", ChannelControlEnabledKey, "0", ChannelControlFileName);
    // Only the enable key set to 0 in the channel's own section disables it. Another key, a 1, or
    // no section at all leaves it enabled.
    EXPECT_FALSE(Enabled("cc_zero"));
    EXPECT_TRUE(Enabled("cc_one"));
    EXPECT_TRUE(Enabled("cc_nokey"));
    EXPECT_TRUE(Enabled("cc_absent"));

    // The written file is read back from the Windows directory to show where the profile functions
    // put it.
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    EXPECT_NE(ReadWholeFile(std::string(windows) + "\\" + ChannelControlFileName).find("[cc_zero]"),
              std::string::npos);
}

TEST(ChannelStatusLeaves, NamesTypesAndRights)
{
    const struct
    {
        int type;
        const char* name;
        VARTYPE canonicalType;
        DWORD rights;
    } cases[] = {
        {1, "Channel_OnLine", VT_BOOL, 1},
        {2, "Channel_Status", VT_I4, 1},
        {3, "Channel_Enabled", VT_BOOL, 3},
        {4, "", DefaultCanonicalDataType, DefaultLeafAccessRights},
    };
    for (const auto& c : cases)
    {
        CMBusChannelStatusLeaf leaf(c.type);
        EXPECT_EQ(leaf.GetName(), c.name);
        EXPECT_EQ(leaf.GetBrowseName(LOCALE_SYSTEM_DEFAULT), c.name);
        EXPECT_EQ(leaf.GetCanonicalDataType(), c.canonicalType);
        EXPECT_EQ(leaf.GetAccessRights(), c.rights);
        EXPECT_EQ(leaf.GetChannelName(), ComponentChannelName);
    }
}
} // namespace
