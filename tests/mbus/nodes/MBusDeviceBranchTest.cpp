/*
 * Tests how one device row of the M-Bus configuration becomes a device branch: a primary address
 * or a secondary address with an optional extension, the data-send hex bytes, and poll settings
 * taken from the device's own columns, else from its group, else from the channel. The fixture
 * first parses a channel row "c1", because every device parse takes that channel as the source of
 * its defaults. Each Parse call then builds a new branch from the given columns and keeps it in a
 * vector of unique pointers, so references returned earlier stay valid while more are added. A
 * trace capture lets a test search the logged text after parsing.
 */
#include "mbus/config/MBusDeviceGroup.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Copies the bytes into ints so gtest can compare a whole array with an expected vector and print
// both on a mismatch.
std::vector<int> Bytes(const BYTE* bytes, int count)
{
    return std::vector<int>(bytes, bytes + count);
}

// A channel whose device defaults are 1..8 and "AA".
class DeviceParse : public testing::Test
{
protected:
    // The inheritance test depends on these defaults: column 9 "2" becomes responseTimeout, 10 "3"
    // backOff, 12 "5" cacheTime and 16 "AA" dataSend when neither the device nor its group sets
    // them.
    DeviceParse()
    {
        CStringArray row;
        SplitLine(ConfigLine(35, {{0, "[CHANNEL]"}, {1, "c1"}, {8, "1"}, {9, "2"}, {10, "3"}, {11, "4"}, {12, "5"},
                                  {13, "6"}, {14, "7"}, {15, "8"}, {16, "AA"}}),
                  row);
        EXPECT_TRUE(channel.Parse(row, nullptr, root));
    }

    // Every device row here has 25 columns, the fewest Parse accepts, as ShortRowIsRefused shows
    // with 24.
    CMBusDeviceBranch& Parse(std::initializer_list<std::pair<const int, std::string>> columns,
                             const CMBusDeviceGroup* group = nullptr)
    {
        CStringArray row;
        SplitLine(ConfigLine(25, columns), row);
        devices.emplace_back(std::make_unique<CMBusDeviceBranch>());
        EXPECT_TRUE(devices.back()->Parse(row, channel, group));
        return *devices.back();
    }

    // Lives as long as the fixture, so messages logged inside a test's loop can still be searched
    // after it.
    CTraceCapture trace{0};
    CMBusRootDefaults root;
    CMBusChannelBranch channel;
    std::vector<std::unique_ptr<CMBusDeviceBranch>> devices;
};

// A plain number is the primary address with no secondary one. The dotted form sets primary 0xFD
// and stores the id bytes low first: "12345678" gives 78 56 34 12, "2C2D" gives 2D 2C, then 1B and
// 07. Lowercase is accepted and addressText comes out uppercase. ":AABBCCDD" sets extendedFlag
// with extension DD CC BB AA. Too few digits, a non-hex digit or ';' instead of ':' zeroes both
// arrays, gives the all-zero text and flags a format error, yet primary stays 0xFD.
TEST_F(DeviceParse, Addresses)
{
    const struct
    {
        const char* address;
        int primary;
        int secondaryFlag;
        std::vector<int> secondary;
        int extendedFlag;
        std::vector<int> extension;
        const char* addressText;
        bool formatError;
    } cases[] = {
        {"5", 5, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, "5", false},
        {"12345678.2C2D.1B.07", 0xFD, 1, {0x78, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x1B, 0x07}, 0, {0, 0, 0, 0},
         "12345678.2C2D.1B.07", false},
        {"1234567a.2c2d.1b.07", 0xFD, 1, {0x7A, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x1B, 0x07}, 0, {0, 0, 0, 0},
         "1234567A.2C2D.1B.07", false},
        {"12345678.2C2D.1B.07:AABBCCDD", 0xFD, 1, {0x78, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x1B, 0x07}, 1,
         {0xDD, 0xCC, 0xBB, 0xAA}, "12345678.2C2D.1B.07:AABBCCDD", false},
        // Wildcards stay F; the separators are not looked at.
        {"FFFFFFFF.FFFF-FF-FF", 0xFD, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, {0, 0, 0, 0},
         "FFFFFFFF.FFFF-FF-FF", false},
        {"1234.5678", 0xFD, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, "00000000.0000.00.00", true},
        {"1234567G.2C2D.1B.07", 0xFD, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, "00000000.0000.00.00", true},
        {"12345678.2C2D.1B.07:AABBCCDX", 0xFD, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, "00000000.0000.00.00",
         true},
        {"12345678.2C2D.1B.07;AABBCCDD", 0xFD, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}, "00000000.0000.00.00",
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        CMBusDeviceBranch& device = Parse({{0, "[DEVICE]"}, {1, "c1"}, {3, "d1"}, {19, c.address}});
        EXPECT_EQ(device.primaryAddress, c.primary);
        EXPECT_EQ(device.secondaryFlag, c.secondaryFlag);
        EXPECT_EQ(Bytes(device.secondaryAddress, 8), c.secondary);
        EXPECT_EQ(device.extendedFlag, c.extendedFlag);
        EXPECT_EQ(Bytes(device.extension, 4), c.extension);
        EXPECT_EQ(device.addressText, c.addressText);
        EXPECT_EQ(device.HadAddressFormatError(), c.formatError);
    }
    // Only the "1234.5678" case is checked in the log, where the message carries the device name,
    // the raw address and the expected pattern.
    EXPECT_TRUE(trace.Contains(" - Device d1 with address 1234.5678 has wrong Format: Shall be in format "
                               "FFFFFFFF.FFFF.FF.FF(:FFFFFFFF)"));
}

// Hex pairs up to 20 bytes (40 digits) are accepted in either case. 21 bytes, an odd digit count
// or a non-hex digit leave no bytes and mark the data invalid.
TEST_F(DeviceParse, DataSendBytes)
{
    const struct
    {
        const char* text;
        std::vector<int> bytes;
        bool invalid;
    } cases[] = {
        {"0102AB", {0x01, 0x02, 0xAB}, false},
        {"0102ab", {0x01, 0x02, 0xAB}, false},
        {"000102030405060708090A0B0C0D0E0F10111213",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         false},
        {"000102030405060708090A0B0C0D0E0F1011121314", {}, true},
        {"012", {}, true},
        {"01G2", {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CMBusDeviceBranch& device = Parse({{0, "[DEVICE]"}, {1, "c1"}, {3, "d1"}, {16, c.text}});
        EXPECT_EQ(Bytes(device.dataSendBytes, device.dataSendCount), c.bytes);
        EXPECT_EQ(device.IsDataSendInvalid(), c.invalid);
    }
    // Inherited from the channel when empty.
    CMBusDeviceBranch& inherited = Parse({{0, "[DEVICE]"}, {1, "c1"}, {3, "d2"}});
    // Column 16 is empty, so the channel's "AA" gives the single byte 0xAA.
    EXPECT_EQ(Bytes(inherited.dataSendBytes, inherited.dataSendCount), std::vector<int>{0xAA});
}

// Traced through: retries 10 comes from group column 8. The group's -1 in column 9 falls to the
// channel's 2. backOff 3 comes from channel column 10. The device's own column 11 gives pause 40.
// The group's sub-code 2 is scaled to 32.
TEST_F(DeviceParse, InheritanceFromGroupAndChannel)
{
    CMBusDeviceGroup group;
    CStringArray groupRow;
    SplitLine(ConfigLine(17, {{0, "[GROUP]"}, {2, "g1"}, {8, "10"}, {9, "-1"}, {15, "2"}}), groupRow);
    ASSERT_TRUE(group.Parse(groupRow));

    // Own column, else the group's, and a group's -1 or empty falls to the channel.
    CMBusDeviceBranch& withGroup = Parse({{0, "[DEVICE]"}, {1, "c1"}, {2, "g1"}, {3, "d1"}, {11, "40"}}, &group);
    EXPECT_EQ(withGroup.GetName(), "g1_d1");
    EXPECT_EQ(withGroup.poll.retries, 10);
    EXPECT_EQ(withGroup.poll.responseTimeout, 2);
    EXPECT_EQ(withGroup.poll.backOff, 3);
    EXPECT_EQ(withGroup.poll.pause, 40);
    EXPECT_EQ(withGroup.poll.resetSubCode, 32); // sub-code x16
    EXPECT_EQ(withGroup.poll.dataSend, "AA");

    // Without a group an explicit -1 stays; the sub-code -1 becomes -16.
    CMBusDeviceBranch& explicitUnset = Parse({{0, "[DEVICE]"}, {1, "c1"}, {3, "d2"}, {8, "-1"}, {15, "-1"}});
    EXPECT_EQ(explicitUnset.poll.retries, -1);
    // The scale by 16 is applied even to an explicit -1, so it reads -16 rather than staying
    // unset.
    EXPECT_EQ(explicitUnset.poll.resetSubCode, -16);
    EXPECT_EQ(explicitUnset.poll.cacheTime, 5);

    // The scaled sub-code saturates.
    CMBusDeviceBranch& huge = Parse({{0, "[DEVICE]"}, {1, "c1"}, {3, "d3"}, {15, "999999999"}});
    // 999999999 times 16 is more than 2147483647, so the result is clamped to INT_MAX instead of
    // wrapping.
    EXPECT_EQ(huge.poll.resetSubCode, INT_MAX);
}

TEST_F(DeviceParse, ShortRowIsRefused)
{
    CStringArray row;
    SplitLine(ConfigLine(24, {{0, "[DEVICE]"}, {1, "c1"}, {3, "d1"}}), row);
    CMBusDeviceBranch device;
    // One column short of the 25 needed, so Parse returns false.
    EXPECT_FALSE(device.Parse(row, channel, nullptr));
}
} // namespace
