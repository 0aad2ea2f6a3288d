/*
 * Tests how a tag row is parsed into a tag leaf: the columns for name, record number, Function,
 * data type, access rights, byte and bit position, flags, scaling and write settings. It also
 * checks how four range columns replace offset and gain, and the fixed names, types and read-only
 * rights of the device statistics leaves. ParseTag builds a row with the given column count and
 * passes "a1_c1" as the channel name the tag keeps.
 */
#include "mbus/config/MBusTagFlags.h"
#include "mbus/nodes/MBusDeviceStatusLeaf.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

namespace
{
bool ParseTag(CMBusTagLeaf& tag, int count, std::initializer_list<std::pair<const int, std::string>> columns)
{
    CStringArray row;
    SplitLine(ConfigLine(count, columns), row);
    return tag.Parse(row, "a1_c1");
}

TEST(TagParse, ColumnsOfAMinimalRowAndAFullOne)
{
    CMBusTagLeaf minimal;
    // 22 columns is the shortest row accepted; 21 is refused below. Column 21 "5" is VT_R8, and
    // the empty column 22 gives read-only rights.
    ASSERT_TRUE(ParseTag(minimal, 22, {{0, "[TAG]"}, {4, "t1"}, {19, "3"}, {20, "1"}, {21, "5"}}));
    EXPECT_EQ(minimal.GetName(), "t1");
    EXPECT_EQ(minimal.GetChannelName(), "a1_c1");
    EXPECT_EQ(minimal.recordNumber, 3);
    EXPECT_EQ(minimal.function, 1);
    EXPECT_EQ(minimal.GetCanonicalDataType(), VT_R8);
    EXPECT_EQ(minimal.GetAccessRights(), 1u); // empty column 22: read-only
    EXPECT_EQ(minimal.offset, 0.0);
    EXPECT_EQ(minimal.gain, 1.0);
    EXPECT_EQ(minimal.decimals, -1);
    EXPECT_EQ(minimal.writeMode, 0);
    EXPECT_EQ(minimal.writeTemplate, "");
    EXPECT_FALSE(minimal.IsScalingInvalid());

    CMBusTagLeaf full;
    ASSERT_TRUE(ParseTag(full, 38,
                         {{0, "[TAG]"}, {4, "t2"}, {7, "text"}, {21, "65539"}, {22, "3"}, {23, "4"}, {24, "5"},
                          {25, "32"}, {26, "\"1,5\""}, {27, "2.5"}, {35, "2"}, {36, "1"}, {37, "0413"}}));
    EXPECT_EQ(full.text, "text");
    EXPECT_EQ(full.canonicalType, 65539);
    // 65539 is 0x10003; its low 16 bits, 3, are VT_I4, while canonicalType keeps the full number.
    EXPECT_EQ(full.GetCanonicalDataType(), VT_I4); // the low 16 bits
    EXPECT_EQ(full.GetAccessRights(), 3u);
    EXPECT_EQ(full.byteOffset, 4);
    EXPECT_EQ(full.bitNumber, 5);
    EXPECT_EQ(full.flags, MBusTagFlag::WriteForcesPoll);
    // The quoted "1,5" is read with the comma as the decimal point.
    EXPECT_DOUBLE_EQ(full.offset, 1.5);
    EXPECT_DOUBLE_EQ(full.gain, 2.5);
    EXPECT_EQ(full.decimals, 2);
    EXPECT_EQ(full.writeMode, 1);
    EXPECT_EQ(full.writeTemplate, "0413");

    CMBusTagLeaf tooShort;
    EXPECT_FALSE(ParseTag(tooShort, 21, {{0, "[TAG]"}, {4, "t3"}}));
}

// Raw 0..1000 mapped to 4..20 gives gain (20-4)/1000 = 0.016 and offset 4. The reversed raw range
// gives gain -0.016 and offset 20. Raw ends that are equal or 0.00009 apart are refused, giving 0
// for both and the invalid flag. If any of the four range columns is empty, columns 26 and 27 (7
// and 3) stand.
TEST(TagParse, RangeColumnsReplaceOffsetAndGain)
{
    const struct
    {
        const char* rawLow;
        const char* rawHigh;
        double offset;
        double gain;
        bool invalid;
    } cases[] = {
        {"0", "1000", 4.0, 0.016, false},
        {"1000", "0", 20.0, -0.016, false},
        {"5", "5", 0.0, 0.0, true},
        {"5", "5.00009", 0.0, 0.0, true},
        {"", "1000", 7.0, 3.0, false}, // not all four given: columns 26 and 27
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.rawLow) + ".." + c.rawHigh);
        CMBusTagLeaf tag;
        ASSERT_TRUE(ParseTag(tag, 35,
                             {{0, "[TAG]"}, {4, "t"}, {26, "7"}, {27, "3"}, {31, c.rawLow}, {32, c.rawHigh}, {33, "4"},
                              {34, "20"}}));
        EXPECT_NEAR(tag.offset, c.offset, 1e-12);
        EXPECT_NEAR(tag.gain, c.gain, 1e-12);
        EXPECT_EQ(tag.IsScalingInvalid(), c.invalid);
    }
}

TEST(DeviceStatusLeaves, NamesTypesAndReadOnlyRights)
{
    const char* names[] = {"Statistics_OnLine",        "Statistics_Retries",     "Statistics_ReadRequests",
                           "Statistics_WriteRequests", "Statistics_SentPackets", "Statistics_ReceivedPackets"};
    // Types 1 to 6 are named in order. Only OnLine is VT_BOOL, and every leaf is read-only.
    for (int type = 1; type <= 6; ++type)
    {
        CMBusDeviceStatusLeaf leaf(type);
        EXPECT_EQ(leaf.GetName(), names[type - 1]);
        EXPECT_EQ(leaf.GetCanonicalDataType(), type == 1 ? VT_BOOL : VT_I4);
        EXPECT_EQ(leaf.GetAccessRights(), 1u);
    }
    // A type outside 1..6 gets an empty name but is still read-only.
    CMBusDeviceStatusLeaf other(7);
    EXPECT_EQ(other.GetName(), "");
    EXPECT_EQ(other.GetAccessRights(), 1u);
}
} // namespace
