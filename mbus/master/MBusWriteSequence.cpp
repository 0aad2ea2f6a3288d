/*
 * Drives a tag write over the channel. WriteTagToDevice stamps the channel's activity and admits
 * only frame links. RunWriteSequence repeatedly builds a frame through the installed builder,
 * exchanges it, and requires an acknowledge in reply. The builder sits in an atomic pointer so it
 * can be swapped while writes run; a null swap restores the built-in one, which forwards to the
 * free BuildWriteRequest.
 */
#include "mbus/master/MBusWriteSequence.h"

#include "foundation/time/TimeSource.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/master/MBusDevicePoll.h"
#include "mbus/master/MBusFrameExchange.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusRequestKind.h"
#include "mbus/master/MBusTagWrite.h"
#include "mbus/master/MBusWriteRequest.h"

#include <atomic>

namespace
{
// The last piece of a template has been sent once the write step reaches this.
constexpr int WriteStepLimit = 3;

CMBusWriteRequestBuilder builtInBuilder;
std::atomic<CMBusWriteRequestBuilder*> installedBuilder{&builtInBuilder};
} // namespace

int CMBusWriteRequestBuilder::BuildWriteRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device,
                                                CMBusTagWrite& tag, const VARIANT& value, WORD& quality)
{
    return ::BuildWriteRequest(channel, device, tag, value, quality);
}

CMBusWriteRequestBuilder& CMBusWriteRequestBuilder::GetInstance()
{
    return *installedBuilder.load();
}

CMBusWriteRequestBuilder* CMBusWriteRequestBuilder::SetInstance(CMBusWriteRequestBuilder* builder)
{
    // Returns the replaced builder so the caller can put it back later.
    return installedBuilder.exchange(builder != nullptr ? builder : &builtInBuilder);
}

int WriteTagToDevice(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                     bool forcesPoll, const VARIANT& value, WORD& quality)
{
    channel.lastActivityTick = CurrentTickCount();
    const int code = IsFrameLink(channel.linkType) ? RunWriteSequence(channel, device, tag, forcesPoll, value, quality)
                                                   : MBusWriteCode::CannotWrite;
    channel.lastActivityTick = CurrentTickCount();
    return code;
}

int RunWriteSequence(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                     bool forcesPoll, const VARIANT& value, WORD& quality)
{
    // continueFlag 1 enters the loop, initDone 0 makes the first build select a
    // secondary-addressed device, and the template is parsed afresh on every write.
    channel.continueFlag = 1;
    channel.initDone = 0;
    tag.writeTemplateState = CMBusTagWrite::WriteTemplateNotParsed;
    int code = MBusWriteCode::Success;
    // Ends when no frame asks for another or the step limit is reached.
    while (channel.continueFlag == 1 && tag.writeStep < WriteStepLimit)
    {
        channel.continueFlag = 0;
        code = CMBusWriteRequestBuilder::GetInstance().BuildWriteRequest(channel, device, tag, value, quality);
        // A refusal has already cleared continueFlag, so the loop ends with that code.
        if (code != MBusWriteCode::Success)
            continue;
        if (!ExchangeFrame(channel, device, quality))
            return MBusWriteCode::ExchangeFailed;
        const int kind = channel.requestKind;
        // A selection is always followed by a further build, which sends the first SND_UD.
        if (kind == MBusRequestKind::Selection)
            channel.continueFlag = 1;
        ++device.writeRequests;
        if (forcesPoll)
            device.lastPollTick = 0;
        // Only a selection or an SND_UD may come from the builder; another kind yields
        // CannotWrite.
        if (kind != MBusRequestKind::Selection && kind != MBusRequestKind::SndUd)
        {
            code = MBusWriteCode::CannotWrite;
            continue;
        }
        // The first byte of the reply must be the acknowledge; any other byte ends the write with
        // no further frames.
        if (channel.receiveBuffer[0] != MBusFrame::Acknowledge)
            return MBusWriteCode::NotAcknowledged; // the first refusal ends the write
        // Set after an acknowledge so the next build stops selecting and sends template pieces.
        channel.initDone = 1;
    }
    return code;
}
