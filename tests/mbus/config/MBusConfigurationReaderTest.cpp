/*
 * Tests CMBusConfigurationReader by writing CSV rows to a temporary file, loading them into a
 * fresh address space and looking up the branches and leaves built. Helpers build [ROOT],
 * [CHANNEL], [DEVICE] and [TAG] rows with fixed column positions. The ConfigurationRead fixture
 * loads a file, attaches the root and finds nodes by key or item ID. Parameterised suites cover
 * every row kind under both node collection types, each error code with its text and line, and two
 * CSV files from the source tree. Single tests cover settings inheritance, dropped and marked
 * rows, negative times and primary addresses outside a byte.
 */
#include "mbus/config/ConfigurationErrors.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusChannelStatusLeaf.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusDeviceStatusLeaf.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "opcserver/runtime/QELLeafBase.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

// Ends every line, the last one included, with a newline.
std::string Join(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Builds a 19-field [ROOT] row with a comma after each field, placing columns by index. The map
// keeps the first pair for a key, so a caller's column 0 would win over the appended "[ROOT]". For
// example, Root({{8, "2"}}) puts "2" after the eighth comma.
std::string Root(std::initializer_list<std::pair<const int, std::string>> columns = {})
{
    std::vector<std::pair<const int, std::string>> all(columns);
    all.emplace_back(0, "[ROOT]");
    std::string line;
    std::map<int, std::string> set(all.begin(), all.end());
    for (int i = 0; i < 19; ++i)
        line += (set.count(i) ? set[i] : std::string()) + ",";
    return line;
}

// A 35-field channel row with the name in column 1, the area in column 5 and columns 19 to 21
// fixed; extra is appended after the last comma.
std::string Channel(const std::string& area, const std::string& name, const std::string& extra = "")
{
    std::string line = ConfigLine(35, {{0, "[CHANNEL]"}, {1, name}, {5, area}, {19, "0"}, {20, "127.0.0.1"}, {21, "10001"}});
    return line + extra;
}

// A 25-field device row with the address in column 19, "1" by default.
std::string Device(const std::string& area, const std::string& channel, const std::string& group,
                   const std::string& name, const std::string& address = "1")
{
    return ConfigLine(25, {{0, "[DEVICE]"}, {1, channel}, {2, group}, {3, name}, {5, area}, {19, address}});
}

// A tag row of fields columns, 22 by default, with columns 19 to 21 fixed. Passing 21 gives the
// short tag that the error cases use.
std::string Tag(const std::string& area, const std::string& channel, const std::string& group,
                const std::string& device, const std::string& name, int fields = 22)
{
    return ConfigLine(fields, {{0, "[TAG]"}, {1, channel}, {2, group}, {3, device}, {4, name}, {5, area},
                               {19, "2"}, {20, "1"}, {21, "5"}});
}

// An address space with its root made.
struct CRootedAddressSpace : CQELAddressSpace
{
    // Each instance creates its root on construction and deletes it on destruction.
    CRootedAddressSpace() { CreateRoot(); }
    ~CRootedAddressSpace() override { DeleteRoot(); }
};

// A configuration read into a fresh address space.
class ConfigurationRead : public testing::Test
{
protected:

    // The root is attached only after reading, so item-ID lookups through Leaf work only after
    // Load. path is kept so the tests can match it in trace lines.
    bool Load(const Lines& lines)
    {
        path = folder.File("config.csv");
        WriteWholeFile(path, Join(lines));
        const bool loaded = reader.Load(path.c_str());
        space.AttachRoot();
        return loaded;
    }

    CQELBranchBase& RootBranch() { return *space.GetRoot(); }

    // The key is the one used in item IDs, such as "a1_c1" for area a1 and channel c1. Returns
    // null when there is no such branch or it is not a channel.
    CMBusChannelBranch* Channel(const char* key)
    {
        CQELBranchBase* branch = nullptr;
        return RootBranch().FindBranch(key, branch) ? dynamic_cast<CMBusChannelBranch*>(branch) : nullptr;
    }

    CMBusDeviceBranch* Device(const char* channelKey, const char* deviceKey)
    {
        CMBusChannelBranch* channel = Channel(channelKey);
        CQELBranchBase* branch = nullptr;
        return channel != nullptr && channel->FindBranch(deviceKey, branch) ? dynamic_cast<CMBusDeviceBranch*>(branch)
                                                                           : nullptr;
    }

    // Returns null unless LookupLeaf succeeds for the item ID.
    CQELLeafBase* Leaf(const char* itemID)
    {
        CQELLeafBase* leaf = nullptr;
        return SUCCEEDED(space.LookupLeaf(itemID, LOCALE_SYSTEM_DEFAULT, leaf)) ? leaf : nullptr;
    }

    // Counts only the root's direct branches, which are the channels.
    int ChannelCount()
    {
        int count = 0;
        POSITION position = nullptr;
        CQELBranchBase* branch = nullptr;
        for (bool more = RootBranch().GetFirstBranch(position, branch); more;
             more = RootBranch().GetNextBranch(position, branch))
            ++count;
        return count;
    }

    CTraceCapture trace{0};
    CTemporaryFolder folder;
    std::string path;
    CRootedAddressSpace space;
    CMBusRootDefaults rootDefaults;
    // reader is declared after space, so the root exists when the reader is built on it.
    CMBusConfigurationReader reader{*space.GetRoot(), rootDefaults};
};

class ConfigurationFixture : public ConfigurationRead, public testing::WithParamInterface<int>
{
};

TEST_P(ConfigurationFixture, EveryRowKindBuildsItsNodes)
{
    // The collection type is process-wide, so the previous value is saved and set back at the end.
    const int previous = GetNodeCollectionType();
    SetNodeCollectionType(GetParam());
    // The keywords appear in several cases ([area], [Channel], [group]), and the [COMMENT] row
    // must leave no note, since the test requires no dropped or marked row.
    const Lines lines = {
        Root({{8, "2"}, {9, "1500"}}),
        ConfigLine(19, {{0, "[area]"}, {5, "a1"}, {8, "4"}}),
        ::Channel("a1", "c1"),
        ConfigLine(35, {{0, "[Channel]"}, {1, "c.1"}, {19, "2"}}),
        ConfigLine(17, {{0, "[group]"}, {2, "g1"}, {12, "9000"}}),
        ::Device("a1", "c1", "g1", "d1", "5"),
        ::Device("", "c.1", "", "d[2]", "12345678.2C2D.1B.07"),
        ::Tag("a1", "c1", "g1", "d1", "t1"),
        ::Tag("", "c.1", "", "d[2]", "t.2", 38),
        ConfigLine(6, {{0, "[COMMENT]"}, {1, "c1"}}),
    };
    ASSERT_TRUE(Load(lines)) << trace.Text();
    EXPECT_EQ(reader.GetResult(), 0);
    EXPECT_EQ(ChannelCount(), 2);

    // Item IDs, with quotes and escapes.
    for (const char* id : {"a1_c1.g1_d1.t1", "[c.1].d\\[2\\].[t.2]", "a1_c1.Channel_OnLine", "a1_c1.Channel_Status",
                           "a1_c1.Channel_Enabled", "[c.1].Channel_Enabled", "a1_c1.g1_d1.Statistics_OnLine",
                           "a1_c1.g1_d1.Statistics_Retries", "a1_c1.g1_d1.Statistics_ReadRequests",
                           "a1_c1.g1_d1.Statistics_WriteRequests", "a1_c1.g1_d1.Statistics_SentPackets",
                           "[c.1].d\\[2\\].Statistics_ReceivedPackets"})
    {
        CQELLeafBase* leaf = Leaf(id);
        ASSERT_NE(leaf, nullptr) << id;
        EXPECT_EQ(leaf->GetItemID(LOCALE_SYSTEM_DEFAULT), id);
    }
    auto* t1 = dynamic_cast<CMBusTagLeaf*>(Leaf("a1_c1.g1_d1.t1"));
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->GetChannelName(), "a1_c1");
    // recordNumber 2 matches column 19 of the Tag helper.
    EXPECT_EQ(t1->recordNumber, 2);
    EXPECT_EQ(t1->GetCanonicalDataType(), VT_R8);
    EXPECT_EQ(t1->GetAccessRights(), 1u);
    auto* t2 = dynamic_cast<CMBusTagLeaf*>(Leaf("[c.1].d\\[2\\].[t.2]"));
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->GetChannelName(), "c.1");
    EXPECT_NE(dynamic_cast<CMBusChannelStatusLeaf*>(Leaf("a1_c1.Channel_Status")), nullptr);
    EXPECT_EQ(Leaf("a1_c1.Channel_Status")->IsLeaf(), true);

    // Inheritance: [ROOT] -> area -> channel -> group -> device.
    CMBusChannelBranch* c1 = Channel("a1_c1");
    ASSERT_NE(c1, nullptr);
    // retries 4 comes from the area row's column 8 over [ROOT]'s 2, while [ROOT]'s responseTimeout
    // 1500 passes through the area unchanged.
    EXPECT_EQ(c1->poll.retries, 4);
    EXPECT_EQ(c1->poll.responseTimeout, 1500);
    CMBusDeviceBranch* d1 = Device("a1_c1", "g1_d1");
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->primaryAddress, 5);
    EXPECT_EQ(d1->poll.retries, 4);
    // cacheTime 9000 comes from the group row's column 12.
    EXPECT_EQ(d1->poll.cacheTime, 9000);
    CMBusDeviceBranch* d2 = Device("c.1", "d[2]");
    ASSERT_NE(d2, nullptr);
    // The dotted address sets secondaryFlag. With no area, group or channel value, d2's retries of
    // 2 trace back to [ROOT] column 8.
    EXPECT_EQ(d2->secondaryFlag, 1);
    EXPECT_EQ(d2->poll.retries, 2);
    EXPECT_EQ(reader.GetAreas().size(), 1u);
    EXPECT_EQ(reader.GetGroups().size(), 1u);

    // No row was dropped or marked.
    EXPECT_FALSE(trace.Contains("Configuration file " + path)) << trace.Text();
    SetNodeCollectionType(previous);
}

// Runs the suite once for each node collection type.
INSTANTIATE_TEST_SUITE_P(CollectionTypes, ConfigurationFixture, testing::Values(NodeCollectionHashMap, NodeCollectionList));

struct CErrorCase
{
    const char* name;
    std::string badLine;
    int code;
    const char* text;
};

class ConfigurationError : public ConfigurationRead, public testing::WithParamInterface<CErrorCase>
{
};

TEST_P(ConfigurationError, StopsAtItsRowWithTextPathAndLine)
{
    const CErrorCase& c = GetParam();
    const Lines lines = {Root(), ::Channel("", "c0"), ::Device("", "c0", "", "d0"), ::Tag("", "c0", "", "d0", "t0"),
                         c.badLine, ::Channel("", "after")};
    EXPECT_FALSE(Load(lines));
    EXPECT_EQ(reader.GetResult(), c.code);
    EXPECT_EQ(GetConfigurationErrorText(c.code, path.c_str()), c.text);
    EXPECT_TRUE(trace.Contains(std::string(" - Configuration file error (") + c.text + ")")) << trace.Text();
    EXPECT_TRUE(trace.Contains(" - Configuration file " + path + ", line 5")) << trace.Text();
    // What the rows before built stays; nothing after it is read.
    EXPECT_NE(Leaf("c0.d0.t0"), nullptr);
    EXPECT_EQ(Channel("after"), nullptr);
}

// Reserved "$$" names count as duplicate channels, and a tag named like a statistics leaf counts
// as a duplicate tag. A blank line and a five-field row are bad structure, and 70000 characters
// exceed the line cap.
const CErrorCase ErrorCases[] = {
    {"short_channel", ConfigLine(34, {{0, "[CHANNEL]"}, {1, "c9"}}), -103, "too few channel fields"},
    {"short_group", ConfigLine(16, {{0, "[GROUP]"}, {2, "g9"}}), -104, "too few group fields"},
    {"short_device", ConfigLine(24, {{0, "[DEVICE]"}, {1, "c0"}, {3, "d9"}}), -105, "too few device fields"},
    {"short_tag", Tag("", "c0", "", "d0", "t9", 21), -106, "too few tag fields"},
    {"duplicate_channel", Channel("", "c0"), -107, "duplicate channel name"},
    {"reserved_component_channel", Channel("", "$$Component"), -107, "duplicate channel name"},
    {"reserved_cache_channel", Channel("", "$$Cache"), -107, "duplicate channel name"},
    {"duplicate_device", Device("", "c0", "", "d0"), -109, "duplicate device name"},
    {"duplicate_tag", Tag("", "c0", "", "d0", "t0"), -110, "duplicate tag name"},
    {"tag_named_like_a_statistics_leaf", Tag("", "c0", "", "d0", "Statistics_Retries"), -110, "duplicate tag name"},
    {"blank_line", "", -111, "bad structure"},
    {"five_fields", "[TAG],c0,,d0,t9,", -111, "bad structure"},
    {"short_area", ConfigLine(18, {{0, "[AREA]"}, {5, "a9"}}), -112, "too few area fields"},
    {"line_too_long", std::string(70000, 'x'), -113, "line too long"},
};

INSTANTIATE_TEST_SUITE_P(Codes, ConfigurationError, testing::ValuesIn(ErrorCases),
                         [](const testing::TestParamInfo<CErrorCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigurationRead, SameKeyFromAreaAndChannelSplitDifferently)
{
    EXPECT_FALSE(Load({Root(), ConfigLine(19, {{0, "[AREA]"}, {5, "A"}}), ConfigLine(19, {{0, "[AREA]"}, {5, "A_B"}}),
                       ::Channel("A", "B_C"), ::Channel("A_B", "C")}));
    EXPECT_EQ(reader.GetResult(), ConfigError::DuplicateChannelName);
    EXPECT_TRUE(trace.Contains("line 5, keyword [CHANNEL]"));
}

TEST_F(ConfigurationRead, MissingFileAndEmptyPath)
{
    const std::string missing = folder.File("missing.csv");
    // A missing file gives the CSV reader's OpenFailedResult, and the start and reading lines are
    // still traced. An empty path leaves two blanks in "file  not found".
    EXPECT_FALSE(reader.Load(missing.c_str()));
    EXPECT_EQ(reader.GetResult(), CCSVReader::OpenFailedResult);
    EXPECT_FALSE(reader.Load(""));
    const std::string text = trace.Text();
    EXPECT_NE(text.find(" - Starting up server"), std::string::npos);
    EXPECT_NE(text.find(" - Reading configuration from " + missing), std::string::npos);
    EXPECT_NE(text.find(" - Configuration file error (file " + missing + " not found)"), std::string::npos);
    EXPECT_NE(text.find(" - Configuration file error (file  not found)"), std::string::npos);
    EXPECT_EQ(ChannelCount(), 0);
}

TEST_F(ConfigurationRead, RootRowsMissingShortAndRepeated)
{
    ASSERT_TRUE(Load({::Channel("", "none"), ::Device("", "none", "", "d"),
                      ConfigLine(18, {{0, "[ROOT]"}, {8, "7"}}), ::Channel("", "short"), Root({{8, "2"}}),
                      ::Channel("", "first"), Root({{8, "9"}, {17, "1"}, {18, "100"}}), ::Channel("", "second")}));
    // Before any [ROOT] every value is 0 and the text empty.
    CMBusChannelBranch* none = Channel("none");
    ASSERT_NE(none, nullptr);
    for (int i = 0; i < CMBusPollSettings::ValueCount; ++i)
        EXPECT_EQ(none->poll.Value(i), 0);
    EXPECT_EQ(none->connectOnDemand, 0);
    EXPECT_EQ(Device("none", "d")->poll.dataSend, "");
    // "short" follows the ignored row, so its retries are still 0.
    EXPECT_EQ(Channel("short")->poll.retries, 0);
    EXPECT_TRUE(trace.Contains("Configuration file " + path + ", line 3: [ROOT] row with fewer than 19 fields ignored"));
    EXPECT_EQ(Channel("first")->poll.retries, 2);
    EXPECT_EQ(Channel("first")->connectOnDemand, 0);
    // The second full [ROOT] gives retries 9 from column 8, connectOnDemand from column 17 and
    // idleDisconnect 100 from column 18.
    EXPECT_EQ(Channel("second")->poll.retries, 9);
    EXPECT_EQ(Channel("second")->connectOnDemand, 1);
    EXPECT_EQ(Channel("second")->idleDisconnect, 100);
}

TEST_F(ConfigurationRead, AreasAndGroupsFoundIgnoringCaseAndOnlyWhenEarlier)
{
    // The "late" area row comes after channel c1, so c1 never sees it. Area names match without
    // regard to case, and of "North" and "NORTH" the first one's values are used. Group "g" serves
    // only d2, which comes after it.
    ASSERT_TRUE(Load({Root(), ::Channel("late", "c1"), ConfigLine(19, {{0, "[AREA]"}, {5, "late"}, {8, "5"}}),
                      ConfigLine(19, {{0, "[AREA]"}, {5, "North"}, {8, "6"}, {17, "1"}, {18, "700"}}),
                      ConfigLine(19, {{0, "[AREA]"}, {5, "NORTH"}, {8, "8"}}), ::Channel("north", "c2"),
                      ::Device("north", "c2", "G", "d1"), ConfigLine(17, {{0, "[GROUP]"}, {2, "g"}, {8, "3"}}),
                      ::Device("north", "c2", "G", "d2")}));
    EXPECT_EQ(Channel("late_c1")->poll.retries, 1); // the area came later: [ROOT]
    // c2 takes column 17 and the idle time 700 from the North row as well.
    CMBusChannelBranch* c2 = Channel("north_c2");
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->poll.retries, 6); // the first area of the name
    EXPECT_EQ(c2->connectOnDemand, 1);
    EXPECT_EQ(c2->idleDisconnect, 700);
    EXPECT_EQ(Device("north_c2", "G_d1")->poll.retries, 6);
    EXPECT_EQ(Device("north_c2", "G_d2")->poll.retries, 3);
}

TEST_F(ConfigurationRead, DroppedRowsAndMarksAreNotedWithTheirLine)
{
    ASSERT_TRUE(Load({Root(), ::Channel("", "c1"), ::Device("", "nochannel", "", "d1"),
                      ::Tag("", "c1", "", "nodevice", "t1"), ::Tag("", "nochannel", "", "d1", "t2"),
                      ConfigLine(25, {{0, "[DEVICE]"}, {1, "c1"}, {3, "d1"}, {16, "0102030"}, {19, "1234.5678"}}),
                      ConfigLine(38, {{0, "[TAG]"}, {1, "c1"}, {3, "d1"}, {4, "flat"}, {31, "5"}, {32, "5"},
                                      {33, "0"}, {34, "1"}, {37, "04G3"}})}));
    const std::string at = "Configuration file " + path + ", line ";
    EXPECT_TRUE(trace.Contains(at + "3: [DEVICE] row d1 dropped: no channel nochannel"));
    EXPECT_TRUE(trace.Contains(at + "4: [TAG] row t1 dropped: no device nodevice on channel c1"));
    EXPECT_TRUE(trace.Contains(at + "5: [TAG] row t2 dropped: no device d1 on channel nochannel"));
    EXPECT_TRUE(trace.Contains(at + "6: device d1: secondary address replaced by 00000000.0000.00.00"));
    EXPECT_TRUE(trace.Contains(at + "6: device d1: data-send text 0102030"));
    EXPECT_TRUE(trace.Contains(at + "7: tag flat: raw low and high closer than 0.0001"));
    EXPECT_TRUE(trace.Contains(at + "7: tag flat: write template 04G3 cannot be sent"));
    // Marked settings still load.
    auto* flat = dynamic_cast<CMBusTagLeaf*>(Leaf("c1.d1.flat"));
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(flat->IsScalingInvalid());
    EXPECT_TRUE(Device("c1", "d1")->IsDataSendInvalid());
}

// A time setting as each level gives it: the built-in default of a [ROOT] row, the
// value the [ROOT] row below sets and the one the channel row sets.
struct CTimeField
{
    // The column of this time in every row kind.
    int column;
    const char* name;
    // What a [ROOT] row with a negative value falls back to.
    int builtIn;
    int root;
    int channel;
    bool channelOnly; // the idle-disconnect time: no device column
};

// Reads the loaded value: columns 9 to 12 from the device's poll settings, and any other column,
// here 18, from the channel's idleDisconnect.
int TimeOf(const CTimeField& field, const CMBusChannelBranch& channel, const CMBusDeviceBranch& device)
{
    switch (field.column)
    {
    case 9:
        return device.poll.responseTimeout;
    case 10:
        return device.poll.backOff;
    case 11:
        return device.poll.pause;
    case 12:
        return device.poll.cacheTime;
    default:
        return channel.idleDisconnect;
    }
}

// Like Root, but with any field count and no fixed column 0.
std::string LineOf(int count, const std::map<int, std::string>& columns)
{
    std::string line;
    for (int i = 0; i < count; ++i)
    {
        const auto found = columns.find(i);
        line += (found != columns.end() ? found->second : std::string()) + ",";
    }
    return line;
}

TEST_F(ConfigurationRead, NegativeTimesTakeTheValueTheirRowWouldInheritWithANote)
{
    const CTimeField fields[] = {
        {9, "response time-out", 3000, 700, 710, false}, {10, "back-off", 120000, 800, 810, false},
        {11, "pause", 50, 30, 31, false},                 {12, "cache time", 30000, 900, 910, false},
        {18, "idle-disconnect time", 20000, 600, 610, true},
    };
    // The file holds the root, channel and device rows in that order, so each level's number is
    // also its row's line.
    enum Level { RootLevel = 1, ChannelLevel, DeviceLevel }; // also the line of the row
    const struct
    {
        const char* text;
        int value;
    } negatives[] = {{"-1", -1}, {"-2", -2}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN}};
    int caseNumber = 0;
    for (const CTimeField& field : fields)
        for (Level level : {RootLevel, ChannelLevel, DeviceLevel})
        {
            if (level == DeviceLevel && field.channelOnly)
                continue;
            // Cycles through the four negatives across fields and levels. caseNumber also makes
            // each channel name unique, c1, c2 and so on.
            const auto& negative = negatives[caseNumber++ % 4];
            const std::string name = "c" + std::to_string(caseNumber);
            SCOPED_TRACE(std::string(field.name) + " on line " + std::to_string(level) + ": " + negative.text);
            // Every time is set at every level, so that only the negative one moves.
            std::map<int, std::string> root{{0, "[ROOT]"}, {17, "1"}}; // TCP on demand: the idle time counts
            std::map<int, std::string> channel{{0, "[CHANNEL]"}, {1, name}, {19, "0"}, {20, "127.0.0.1"}, {21, "1"}};
            std::map<int, std::string> device{{0, "[DEVICE]"}, {1, name}, {3, "d"}, {19, "1"}};
            for (const CTimeField& other : fields)
            {
                root[other.column] = std::to_string(other.root);
                channel[other.column] = std::to_string(other.channel);
                // Every other device time is set to the channel's value plus 1, so a device value
                // can be told apart from an inherited one. The tested column stays unset on the
                // device unless it is the negative one.
                if (!other.channelOnly && other.column != field.column)
                    device[other.column] = std::to_string(other.channel + 1);
            }
            if (level == RootLevel)
            {
                root[field.column] = negative.text;
                // Erased so the channel inherits rather than overrides, letting the default used
                // for [ROOT] reach the device.
                channel.erase(field.column);
            }
            else if (level == ChannelLevel)
                channel[field.column] = negative.text;
            else
                device[field.column] = negative.text;

            const std::string file = folder.File(name + ".csv");
            WriteWholeFile(file, Join({LineOf(19, root), LineOf(35, channel), LineOf(25, device)}));
            // Remembers where this load's lines begin, so only its notes are searched.
            const size_t mark = trace.Text().size();
            CRootedAddressSpace loaded;
            CMBusRootDefaults defaults;
            ASSERT_TRUE(CMBusConfigurationReader(*loaded.GetRoot(), defaults).Load(file.c_str()));
            CQELBranchBase* branch = nullptr;
            ASSERT_TRUE(loaded.GetRoot()->FindBranch(name.c_str(), branch));
            auto* loadedChannel = dynamic_cast<CMBusChannelBranch*>(branch);
            ASSERT_NE(loadedChannel, nullptr);
            ASSERT_TRUE(loadedChannel->FindBranch("d", branch));
            auto* loadedDevice = dynamic_cast<CMBusDeviceBranch*>(branch);
            ASSERT_NE(loadedDevice, nullptr);

            // What the negative time's row would have inherited, and the note's words.
            int expected = field.channel;
            std::string what = "device d";
            const char* source = "its channel's";
            if (level == RootLevel)
            {
                expected = field.builtIn;
                what = "[ROOT]";
                source = "the default";
            }
            else if (level == ChannelLevel)
            {
                expected = field.root;
                what = "channel " + name;
                source = "[ROOT]'s";
            }
            EXPECT_EQ(TimeOf(field, *loadedChannel, *loadedDevice), expected);
            const std::string note = "Configuration file " + file + ", line " + std::to_string(level) + ": " + what +
                                     ": " + field.name + " " + std::to_string(negative.value) + " ms is negative; " +
                                     source + " " + std::to_string(expected) + " ms is used";
            const std::string notes = trace.Text().substr(mark);
            EXPECT_NE(notes.find(note), std::string::npos) << note << "\n" << notes;
            // The one negative time gives the one note.
            EXPECT_EQ(notes.find("is negative", notes.find("is negative") + 1), std::string::npos) << notes;
        }
}

TEST_F(ConfigurationRead, PrimaryAddressOutsideAByteLoadsWithANote)
{
    // 261's low byte is 5 (261 - 256) and -1's is 255. 255 is in range and gets no note.
    // primaryAddress keeps the raw 261 together with an out-of-range mark.
    ASSERT_TRUE(Load({Root(), ::Channel("", "c1"), ::Device("", "c1", "", "d261", "261"),
                      ::Device("", "c1", "", "dminus", "-1"), ::Device("", "c1", "", "d255", "255")}));
    const std::string at = "Configuration file " + path + ", line ";
    EXPECT_TRUE(trace.Contains(at + "3: device d261: primary address 261 is outside 0 to 255; its low byte 5 is used"));
    EXPECT_TRUE(
        trace.Contains(at + "4: device dminus: primary address -1 is outside 0 to 255; its low byte 255 is used"));
    EXPECT_FALSE(trace.Contains("device d255: primary address"));
    EXPECT_EQ(Device("c1", "d261")->primaryAddress, 261);
    EXPECT_TRUE(Device("c1", "d261")->IsPrimaryAddressOutOfRange());
    EXPECT_FALSE(Device("c1", "d255")->IsPrimaryAddressOutOfRange());
}
} // namespace

namespace
{
// Joins "Z:", MBUS_SOURCE_DIR and the relative path, then turns slashes into backslashes. For
// example, "/src" and "tests/mbus/data/fixture.csv" give "Z:\src\tests\mbus\data\fixture.csv". If
// the variable is unset, the path starts with "Z:\".
std::string SourceFile(const char* relative)
{
    const char* root = std::getenv("MBUS_SOURCE_DIR");
    std::string path = std::string("Z:") + (root != nullptr ? root : "") + "/" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

struct CRepositoryFile
{
    const char* file;
    std::vector<const char*> itemIDs;
};

class RepositoryConfiguration : public ConfigurationRead, public testing::WithParamInterface<CRepositoryFile>
{
};

// Loads a file kept with the sources and requires every listed item ID to exist and no
// "Configuration file " line, so no drop, mark or error note.
TEST_P(RepositoryConfiguration, LoadsWithoutNotes)
{
    const std::string file = SourceFile(GetParam().file);
    ASSERT_TRUE(reader.Load(file.c_str())) << trace.Text();
    space.AttachRoot();
    for (const char* id : GetParam().itemIDs)
        EXPECT_NE(Leaf(id), nullptr) << id;
    EXPECT_FALSE(trace.Contains("Configuration file ")) << trace.Text();
}

// The test names are chosen by index: the first file is "sample" and the second "fixture".
INSTANTIATE_TEST_SUITE_P(
    Files, RepositoryConfiguration,
    testing::Values(CRepositoryFile{"tools/samples/MBusSample.csv",
                                    {"Plant_Tcp1.Heat_Meter1.Energy", "Udp1.Meter2.Id", "Serial1.Water.Volume",
                                     "Serial1.Channel_Enabled", "Udp1.Meter2.Statistics_OnLine"}},
                    CRepositoryFile{"tests/mbus/data/fixture.csv",
                                    {"a1_c1.g1_d1.t1", "[c.1].d\\[2\\].[t.2]", "c\\[2\\].[d.3].t\\[3\\]"}}),
    [](const testing::TestParamInfo<CRepositoryFile>& info) { return info.index == 0 ? "sample" : "fixture"; });
} // namespace
