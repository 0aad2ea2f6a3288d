#include "mbus/master/MBusDevicePoll.h"

#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/master/MBusFrameExchange.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusInitMode.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/master/MBusRecordIndexer.h"
#include "mbus/master/MBusRequestBuilder.h"
#include "mbus/master/MBusRequestKind.h"
#include "mbus/trace/TraceLog.h"

namespace
{
bool NeedsPoll(const CMBusDeviceExchange& device)
{
    return device.telegrams.empty() || device.lastPollTick == 0 ||
           IsLimitExceeded(device.lastPollTick, static_cast<DWORD>(device.poll.cacheTime), CurrentTickCount());
}

bool SendsDataSend(int initMode)
{
    return initMode == InitMode::DataSend || initMode == InitMode::NkeDataSend;
}

// The configured init mode behind a step value of a running sequence.
int ConfiguredInitMode(int initMode)
{
    switch (initMode)
    {
    case InitMode::ResetAfterSelection:
        return InitMode::Reset;
    case InitMode::ResetAfterNke:
        return InitMode::NkeReset;
    case InitMode::DataSendAfterSelection:
        return InitMode::DataSend;
    case InitMode::DataSendAfterNke:
        return InitMode::NkeDataSend;
    case InitMode::SelectedNke:
    case InitMode::SelectAgain:
        return InitMode::ShortSelection;
    default:
        return initMode;
    }
}

// The poll proper; false with the quality set when it failed.
bool RunPoll(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality)
{
    if (SendsDataSend(device.poll.initMode) && device.IsDataSendInvalid())
    {
        WriteTrace(&channel, &device, nullptr, 0, TraceDirectionSent, "Data send bytes invalid: device not polled",
                   TraceLevelInfo);
        quality = MBusQuality::NoRequest;
        return false;
    }
    channel.continueFlag = 1;
    channel.initDone = 0;
    device.telegramCounter = 1;
    bool exchanged = false;
    bool requested = false; // a REQ_UD2 of this poll has been answered
    while (device.telegramCounter <= TelegramLimit(device))
    {
        channel.continueFlag = 0;
        if (!BuildRequest(channel, device))
        {
            quality = MBusQuality::NoRequest;
            return false;
        }
        if (!ExchangeFrame(channel, device, quality))
            return false;
        exchanged = true;
        const bool acknowledged = channel.receiveBuffer[0] == MBusFrame::Acknowledge;
        ++device.readRequests;
        if (channel.requestKind == MBusRequestKind::ReqUd2)
        {
            // The first REQ_UD2 must bring data; a later 0xE5 ends the poll with what it has.
            if (!requested && acknowledged)
            {
                quality = MBusQuality::CommunicationFailure;
                return false;
            }
            requested = true;
            IndexAnswer(channel, device);
            WriteTrace(&channel, &device, channel.receiveBuffer, channel.receivedLength, TraceDirectionReceived,
                       nullptr, TraceLevelRecords);
        }
        else
        {
            // An init or selection step answered by anything but 0xE5 leaves the meter
            // in an unknown state: the poll fails and the next read polls again.
            if (!acknowledged)
            {
                quality = MBusQuality::CommunicationFailure;
                return false;
            }
            channel.continueFlag = 1;
            device.reqUd2Control = MBusControl::ReqUd2Fcb1;
        }
        if (channel.continueFlag == 0)
            device.lastPollTick = CurrentTickCount();
        if (channel.continueFlag != 1)
            break;
    }
    if (!exchanged)
    {
        quality = MBusQuality::NoRequest;
        return false;
    }
    return true;
}

// A poll that fails part-way starts its sequence again next time.
bool Poll(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality)
{
    if (RunPoll(channel, device, quality))
        return true;
    device.poll.initMode = ConfiguredInitMode(device.poll.initMode);
    return false;
}
} // namespace

bool IsFrameLink(int linkType)
{
    return linkType == MBusLinkType::Tcp || linkType == MBusLinkType::Udp || linkType == MBusLinkType::Serial;
}

bool PollDeviceForRead(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality)
{
    channel.lastActivityTick = CurrentTickCount();
    const bool result = IsFrameLink(channel.linkType) && (!NeedsPoll(device) || Poll(channel, device, quality));
    channel.lastActivityTick = CurrentTickCount();
    return result;
}
