// The status and statistics leaves read their channel's and device's fields as they are
// and switch the channel through "Channel_Enabled", remembered in the channel-control file.
#include "foundation/time/FileTime.h"
#include "idl/OpcError.h"
#include "../master/FakeMBusLink.h"
#include "mbus/master/MBusFrameExchange.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusChannelStatusLeaf.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusDeviceStatusLeaf.h"
#include "opcserver/base/VTQ.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/ComVariant.h"
#include "tests/mbus/MBusTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace
{
// OPC quality codes: 0xC0 is good, 0x40 uncertain.
constexpr WORD Good = 0xC0;
constexpr WORD Uncertain = 0x40;

// A channel branch "cc" with its three status leaves and one device "dev" with its six.
struct StatusTree
{
    // The channel name can be chosen so that tests writing the channel-control file each use their
    // own section. The device and every leaf are created with new, handed to the tree, and kept as
    // raw pointers so tests can reach them by type.
    StatusTree(const char* channelName = "status_cc")
    {
        channel.SetName(channelName);
        device = new CMBusDeviceBranch;
        device->SetName("dev");
        channel.AddBranch(device);
        for (int type = ChannelStatusLeafType::First; type <= ChannelStatusLeafType::Last; ++type)
            channel.AddLeaf(channelLeaves[type] = new CMBusChannelStatusLeaf(type));
        for (int type = DeviceStatusLeafType::First; type <= DeviceStatusLeafType::Last; ++type)
            device->AddLeaf(deviceLeaves[type] = new CMBusDeviceStatusLeaf(type));
    }

    CMBusChannelBranch channel;
    CMBusDeviceBranch* device = nullptr;
    // Indexed by the leaf type value itself; slots outside First..Last stay null.
    CMBusChannelStatusLeaf* channelLeaves[4] = {};
    CMBusDeviceStatusLeaf* deviceLeaves[7] = {};
};

struct ReadResult
{
    VARTYPE type;
    LONG value;
    WORD quality;
    ULONGLONG stamp;
};

// Reads through ReadDevice and requires S_OK. A VT_I2 or VT_I4 value becomes a LONG (any other
// type gives 0), and the timestamp becomes a 64-bit FILETIME count so it can be compared in order.
ReadResult Read(CQELLeaf& leaf)
{
    CVTQ vtq;
    HRESULT result = E_FAIL;
    leaf.ReadDevice(vtq, result);
    EXPECT_EQ(result, S_OK);
    const VARIANT& value = vtq.GetValue();
    const LONG number = V_VT(&value) == VT_I2 ? V_I2(&value) : V_VT(&value) == VT_I4 ? V_I4(&value) : 0;
    return {V_VT(&value), number, vtq.GetQuality(), FileTimeToUInt64(vtq.GetTimeStamp())};
}

// Sends a null timestamp and quality 0. The default flag marks the value as given, and passing 0
// instead models a write that carries no value.
HRESULT Write(CQELLeaf& leaf, const CComVariant& value, BYTE flags = WriteFlagValueGiven)
{
    CVTQ vtq(value, NullFileTime, 0);
    HRESULT result = E_FAIL;
    leaf.WriteDevice(vtq, flags, result);
    return result;
}

// VARIANT_TRUE is -1, which is why leaves that are set read -1.
CComVariant Bool(bool set)
{
    CComVariant value;
    V_VT(&value) = VT_BOOL;
    V_BOOL(&value) = set ? VARIANT_TRUE : VARIANT_FALSE;
    return value;
}

struct CachedResult
{
    VARTYPE type;
    WORD quality;
    HRESULT result;
};

// A tick above zero shows the cache was filled by the preceding write.
CachedResult Cached(CQELLeaf& leaf)
{
    LONGLONG tick = 0;
    CVTQ vtq;
    HRESULT result = E_FAIL;
    leaf.GetCache(tick, vtq, result);
    EXPECT_GT(tick, 0);
    return {V_VT(&vtq.GetValue()), vtq.GetQuality(), result};
}

// The channel-control file in a folder of the test's own.
struct ChannelControlInFolder
{
    // Points the channel-control file at the temporary folder, adding a trailing backslash. The
    // destructor restores an empty folder setting so it does not outlive the folder.
    ChannelControlInFolder() { SetChannelControlFolder((folder.Path() + "\\").c_str()); }
    ~ChannelControlInFolder() { SetChannelControlFolder(""); }
    std::string File() const { return folder.File(ChannelControlFileName); }
    CTemporaryFolder folder;
};

// For each link state from Disconnected to Stopped, OnLine reads VT_I2 -1 only when Connected.
// Status reads the state's own number as VT_I4. The stamp is no earlier than the time taken just
// before the read.
TEST(ChannelStatusLeafRead, LinkStateAndEnabledFlagByStateWithGoodQualityAndNow)
{
    StatusTree tree;
    for (int state = MBusLinkState::Disconnected; state <= MBusLinkState::Stopped; ++state)
    {
        tree.channel.linkState = state;
        const ULONGLONG before = FileTimeToUInt64(GetCurrentFileTime());
        const ReadResult online = Read(*tree.channelLeaves[ChannelStatusLeafType::OnLine]);
        const ReadResult status = Read(*tree.channelLeaves[ChannelStatusLeafType::Status]);
        EXPECT_EQ(online.type, VT_I2);
        EXPECT_EQ(online.value, state == MBusLinkState::Connected ? -1 : 0) << state;
        EXPECT_EQ(status.type, VT_I4);
        EXPECT_EQ(status.value, state);
        EXPECT_EQ(online.quality, Good);
        EXPECT_GE(status.stamp, before);
    }
    tree.channel.enabled = false;
    EXPECT_EQ(Read(*tree.channelLeaves[ChannelStatusLeafType::Enabled]).value, 0);
    tree.channel.enabled = true;
    const ReadResult enabled = Read(*tree.channelLeaves[ChannelStatusLeafType::Enabled]);
    EXPECT_EQ(enabled.type, VT_I2);
    EXPECT_EQ(enabled.value, -1);
}

// A device reads online only when its own flag is set and the channel is Connected. Its stamp is
// lastGoodAnswerTime, which is 0 before any answer.
TEST(DeviceStatusLeafRead, OnlineNeedsConnectedLinkAndCarriesLastGoodAnswerTime)
{
    StatusTree tree;
    CQELLeaf& online = *tree.deviceLeaves[DeviceStatusLeafType::OnLine];
    // Never answered.
    tree.channel.linkState = MBusLinkState::Connected;
    ReadResult read = Read(online);
    EXPECT_EQ(read.type, VT_I2);
    EXPECT_EQ(read.value, 0);
    EXPECT_EQ(read.stamp, 0u);
    EXPECT_EQ(read.quality, Good);

    const ULONGLONG answered = 0x01DB000012345678ull;
    tree.device->online = true;
    tree.device->lastGoodAnswerTime = answered;
    read = Read(online);
    EXPECT_EQ(read.value, -1);
    EXPECT_EQ(read.stamp, answered);
    // Waiting to reconnect: offline, still the time of the last good answer.
    tree.channel.linkState = MBusLinkState::WaitingToReconnect;
    read = Read(online);
    EXPECT_EQ(read.value, 0);
    EXPECT_EQ(read.stamp, answered);
    EXPECT_EQ(Read(*tree.channelLeaves[ChannelStatusLeafType::OnLine]).value, 0);
    // 4 is the number of WaitingToReconnect, since Status reads the state value as it is.
    EXPECT_EQ(Read(*tree.channelLeaves[ChannelStatusLeafType::Status]).value, 4);
}

// The exchange counts past LONG_MAX: its retries, sent and received packets wrap to
// LONG_MIN and on, and the leaves read them as they are.
TEST(DeviceStatusLeafRead, CountersAsVtI4IncludingTheWrap)
{
    CTraceCapture trace(0);
    StatusTree tree;
    CFakeTimeSource time;
    CScopedTimeSource timeScope(&time);
    CFakeSleeper sleeper(time);
    CMBusSleeper* previous = CMBusSleeper::SetInstance(&sleeper);
    CScopedMBusRunning running;
    auto link = std::make_unique<CFakeMBusLink>(time);
    // The first attempt gets silence and times out. With retries 1 the exchange sends once more
    // and gets the ack, so it counts one retry, two sends and one receive.
    link->answers = {Silence(), Ack()};
    tree.channel.link = std::move(link);
    tree.channel.linkState = MBusLinkState::Connected;
    tree.device->poll.retries = 1;
    tree.device->poll.responseTimeout = 1000;
    tree.device->poll.backOff = 0;
    tree.device->poll.pause = 0;
    tree.device->primaryAddress = 5;
    tree.channel.sendBuffer[0] = 0x10; // any request; the fake answers in turn
    tree.channel.sendLength = 1;
    tree.device->retryCount = LONG_MAX;
    tree.device->readRequests = 3;
    tree.device->writeRequests = 4;
    tree.device->sentPackets = LONG_MAX;
    tree.device->receivedPackets = LONG_MAX;
    WORD quality = Good;
    const bool answered = ExchangeFrame(tree.channel, *tree.device, quality);
    // Restored before the ASSERT, so that a failure that returns early does not leave the fake
    // sleeper installed.
    CMBusSleeper::SetInstance(previous);
    ASSERT_TRUE(answered);

    // Indexed by leaf type, starting at Retries. Retries: LONG_MAX + 1 wraps to LONG_MIN.
    // SentPackets: LONG_MAX + 2 gives LONG_MIN + 1. ReceivedPackets: LONG_MAX + 1 gives LONG_MIN.
    // ReadRequests and WriteRequests keep 3 and 4.
    const LONG expected[] = {0, 0, LONG_MIN, 3, 4, LONG_MIN + 1, LONG_MIN};
    const ULONGLONG before = FileTimeToUInt64(GetCurrentFileTime());
    for (int type = DeviceStatusLeafType::Retries; type <= DeviceStatusLeafType::Last; ++type)
    {
        const ReadResult read = Read(*tree.deviceLeaves[type]);
        EXPECT_EQ(read.type, VT_I4) << type;
        EXPECT_EQ(read.value, expected[type]) << type;
        EXPECT_EQ(read.quality, Good);
        EXPECT_GE(read.stamp, before);
    }
}

// A leaf with no device parent, or whose device has no channel parent, throws instead of reading.
TEST(DeviceStatusLeafRead, WithoutDeviceOrChannelParentIsABrokenPrecondition)
{
    CMBusDeviceStatusLeaf loose(DeviceStatusLeafType::Retries);
    CVTQ vtq;
    HRESULT result = S_OK;
    EXPECT_ANY_THROW(loose.ReadDevice(vtq, result));
    CMBusDeviceBranch device;
    auto* leaf = new CMBusDeviceStatusLeaf(DeviceStatusLeafType::Retries);
    device.AddLeaf(leaf);
    EXPECT_ANY_THROW(leaf->ReadDevice(vtq, result));
}

TEST(ChannelEnabledWrite, BoolSwitchesTheChannelAndIsRemembered)
{
    ChannelControlInFolder control;
    StatusTree tree("status_switch");
    CQELLeaf& enabled = *tree.channelLeaves[ChannelStatusLeafType::Enabled];

    EXPECT_EQ(Write(enabled, Bool(false)), S_OK);
    EXPECT_FALSE(tree.channel.enabled);
    // The default 7 tells a missing key apart from a stored 0.
    EXPECT_EQ(GetPrivateProfileIntA("status_switch", "Enabled", 7, control.File().c_str()), 0);
    CachedResult cached = Cached(enabled);
    EXPECT_EQ(cached.type, VT_BOOL);
    EXPECT_EQ(cached.quality, Good);
    EXPECT_EQ(cached.result, S_OK);

    EXPECT_EQ(Write(enabled, Bool(true)), S_OK);
    EXPECT_TRUE(tree.channel.enabled);
    EXPECT_EQ(GetPrivateProfileIntA("status_switch", "Enabled", 7, control.File().c_str()), 1);

    // A value that is no VT_BOOL changes nothing and is kept with quality 0x40.
    CComVariant number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 0;
    // A value that is not VT_BOOL still returns S_OK but leaves the channel enabled, and the cache
    // keeps the VT_I4 with uncertain quality.
    EXPECT_EQ(Write(enabled, number), S_OK);
    EXPECT_TRUE(tree.channel.enabled);
    cached = Cached(enabled);
    EXPECT_EQ(cached.type, VT_I4);
    EXPECT_EQ(cached.quality, Uncertain);

    // Without a value: quality 0x40, nothing switched.
    EXPECT_EQ(Write(enabled, Bool(false), 0), S_OK);
    EXPECT_TRUE(tree.channel.enabled);
    EXPECT_EQ(Cached(enabled).quality, Uncertain);
}

TEST(ChannelEnabledWrite, ReadOnlyLeavesRefuseWithBadRights)
{
    ChannelControlInFolder control;
    StatusTree tree("status_readonly");
    for (int type : {ChannelStatusLeafType::OnLine, ChannelStatusLeafType::Status})
    {
        // OnLine and Status refuse writes, mark their cache uncertain and never create the control
        // file, as the missing file attributes show.
        EXPECT_EQ(Write(*tree.channelLeaves[type], Bool(false)), OPC_E_BADRIGHTS) << type;
        EXPECT_EQ(Cached(*tree.channelLeaves[type]).quality, Uncertain);
    }
    EXPECT_TRUE(tree.channel.enabled);
    EXPECT_EQ(GetFileAttributesA(control.File().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ChannelEnabledWrite, AFileThatCannotBeWrittenStillSwitchesForThisRunAndReportsTheError)
{
    ChannelControlInFolder control;
    // A directory with the file's name makes the profile write fail.
    ASSERT_TRUE(CreateDirectoryA(control.File().c_str(), nullptr)); // the file is a folder
    CTraceCapture trace(0);
    StatusTree tree("status_unwritable");
    CQELLeaf& enabled = *tree.channelLeaves[ChannelStatusLeafType::Enabled];

    const HRESULT result = Write(enabled, Bool(false));
    // The failure comes back as a Win32-facility HRESULT. The channel is still switched off for
    // this run and the trace names the channel.
    EXPECT_TRUE(FAILED(result)) << std::hex << result;
    EXPECT_EQ(HRESULT_FACILITY(result), FACILITY_WIN32);
    EXPECT_FALSE(tree.channel.enabled);
    EXPECT_EQ(Cached(enabled).quality, Uncertain);
    EXPECT_NE(trace.Text().find("status_unwritable"), std::string::npos);
    // Removes the blocking directory before the temporary folder is cleaned up.
    RemoveDirectoryA(control.File().c_str());
}
} // namespace
