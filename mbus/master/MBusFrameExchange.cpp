/*
 * Sends the request already in the send buffer and collects the answer chunk by chunk until
 * CheckAnswer calls it good or rejected, or the response timeout runs out. ExchangeFrame first
 * refuses a disabled or unconnected channel and a device still in back-off, waiting briefly for an
 * on-demand connection. It then drains old input before each try, traces both directions and
 * retries up to the configured count. Fail and FailLink leave the device offline with the given
 * quality; FailLink also flags the link so the connection thread reconnects. Succeed counts the
 * answer, stamps its time and sleeps the configured pause.
 */
#include "mbus/master/MBusFrameExchange.h"

#include "foundation/time/TimeSource.h"
#include "foundation/time/TimeoutWindow.h"
#include "mbus/comm/MBusSleeper.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/links/MBusLinkIo.h"
#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/master/MBusInitMode.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TracePort.h"

namespace
{
// Old input read away before a request at most: several socket buffers' worth.
constexpr int MaxDrainedBytes = 64 * 1024;

// Joins the two 32-bit halves into one 64-bit count by shifting the high half up 32 bits.
ULONGLONG FileTimeNumber(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// These are the three values the sequence started by ShortSelection passes through; a failed try
// during any of them sends the sequence back to its start.
bool IsInitModeSixSequence(int initMode)
{
    return initMode == InitMode::ShortSelection || initMode == InitMode::SelectedNke ||
           initMode == InitMode::SelectAgain;
}

// A failed exchange: the device is offline, with the quality given.
bool Fail(CMBusDeviceExchange& device, WORD& quality, WORD failure)
{
    device.online = false;
    quality = failure;
    return false;
}

// The link is gone: the connection thread reconnects.
bool FailLink(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality, WORD failure)
{
    channel.linkError = true;
    return Fail(device, quality, failure);
}

int ReadLink(CMBusChannelExchange& channel, BYTE* buffer, int size)
{
    // Gives -1 when the channel has no link object.
    return channel.link ? channel.link->Read(buffer, size) : -1;
}

int WriteLink(CMBusChannelExchange& channel)
{
    return channel.link ? channel.link->Write(channel.sendBuffer, channel.sendLength) : -1;
}

// Reads until nothing more arrives, so a late answer is never taken for the next one; a
// peer that keeps sending holds the channel lock no longer than MaxDrainedBytes take.
// false on a read error.
bool Drain(CMBusChannelExchange& channel)
{
    for (int drained = 0; drained < MaxDrainedBytes;)
    {
        const int count = ReadLink(channel, channel.receiveBuffer, CMBusChannelExchange::FrameBufferSize);
        // A read of 0 bytes means no more old input is waiting, so the drain is done.
        if (count == 0)
            return true;
        if (count == LinkReadOversize)
            drained += CMBusChannelExchange::FrameBufferSize; // a lost datagram is left input too
        else if (count < 0)
            return false;
        else
            drained += count;
    }
    // The limit was reached while input kept coming; the try still goes ahead.
    return true;
}

void WaitForOnDemandConnection(CMBusChannelExchange& channel)
{
    // Only a channel with an idle disconnect that is currently disconnected waits; the request
    // flag asks the connection thread to connect.
    if (channel.idleDisconnect <= 0 || channel.linkState != MBusLinkState::Disconnected)
        return;
    channel.connectRequest = true;
    const DWORD start = CurrentTickCount();
    // A stop ends the wait too: the connection thread's last close needs the channel lock
    // this thread holds.
    while (IsMBusRunning() && channel.linkState == MBusLinkState::Disconnected &&
           !IsTimeoutElapsed(start, ConnectWaitLimit, CurrentTickCount()))
        MBusSleep(ConnectWaitStep);
}

bool IsBackingOff(const CMBusDeviceExchange& device)
{
    // A stamp of 0 means no back-off, and an online device never backs off. With a backOff of 5000
    // and a stamp 2000 ticks old, the device is still held back and no request is sent.
    return device.backOffStamp != 0 && !device.online &&
           !IsTimeoutElapsed(device.backOffStamp, static_cast<DWORD>(device.poll.backOff), CurrentTickCount());
}

void TraceFrame(const CMBusChannelExchange& channel, const CMBusDeviceExchange& device, const BYTE* bytes, int count,
                int direction)
{
    WriteTrace(&channel, &device, bytes, count, direction, nullptr, TraceLevelLink);
}

// retries + 1 tries, without overflow; retries -1 gives none, any other negative value one.
long long TryCount(int retries)
{
    // For example, retries 2 gives 3 tries. INT_MAX gives 2147483648, which is why the count is a
    // long long.
    if (retries < 0)
        return retries == -1 ? 0 : 1;
    return static_cast<long long>(retries) + 1;
}

LPCSTR FailedTryText(int lastCheck, long long tryNumber)
{
    // Rejected means bytes came but were refused or overflowed the link, so the try ended before
    // its timeout.
    if (lastCheck == MBusAnswer::Rejected)
        return "Forced Timeout";
    return tryNumber > 0 ? "Timeout Retry" : "Timeout";
}

bool Succeed(CMBusChannelExchange& channel, CMBusDeviceExchange& device)
{
    TraceFrame(channel, device, channel.receiveBuffer, channel.receivedLength, TraceDirectionReceived);
    // The next request waits out the configured pause; a stop ends the pause early.
    MBusSleepWhileRunning(static_cast<DWORD>(device.poll.pause), PauseStep);
    ++device.receivedPackets;
    device.online = true;
    device.lastGoodAnswerTime = FileTimeNumber(CTimeSource::GetInstance().ReadSystemTime());
    return true;
}
} // namespace

bool ExchangeFrame(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality)
{
    // The flag is cleared on every exchange and set again only when a failed try restarts the
    // selection sequence; PutInitStep reads it at ShortSelection.
    channel.resetRequested = 0;
    if (!channel.enabled)
    {
        // Clearing the back-off lets the device be tried at once when the channel comes back.
        device.backOffStamp = 0;
        return Fail(device, quality, MBusQuality::CommunicationFailure);
    }
    WaitForOnDemandConnection(channel);
    if (channel.linkState != MBusLinkState::Connected)
    {
        device.backOffStamp = 0;
        return Fail(device, quality, MBusQuality::CommunicationFailure);
    }
    // Nothing is sent, and online is left as it was, which is already false here.
    if (IsBackingOff(device))
    {
        quality = MBusQuality::CommunicationFailure;
        return false;
    }
    // The stamp is set before the tries, so after a total failure the device is held back for
    // backOff ticks counted from the start of this exchange.
    device.backOffStamp = CurrentTickCount();

    const long long tries = TryCount(device.poll.retries);
    if (tries == 0)
        return Fail(device, quality, MBusQuality::CommunicationFailure);

    int lastCheck = MBusAnswer::Incomplete;
    for (long long tryNumber = 0; tryNumber < tries; ++tryNumber)
    {
        // The drain runs before every try, retries included, so a late answer to the previous try
        // is not taken for this one.
        if (!Drain(channel))
            return FailLink(channel, device, quality, MBusQuality::ReadError);
        channel.receivedLength = 0;
        TraceFrame(channel, device, channel.sendBuffer, channel.sendLength, TraceDirectionSent);
        SendTracePortRecord(&channel, &device, channel.sendBuffer, channel.sendLength, TraceDirectionSent);
        if (WriteLink(channel) != channel.sendLength)
            return FailLink(channel, device, quality, MBusQuality::CommunicationFailure);
        ++device.sentPackets;
        const DWORD sentTick = CurrentTickCount();

        while (IsMBusRunning() &&
               !IsTimeoutElapsed(sentTick, static_cast<DWORD>(device.poll.responseTimeout), CurrentTickCount()))
        {
            // When the buffer fills without a complete frame, the exchange fails without setting
            // the quality or the link error.
            if (channel.receivedLength >= CMBusChannelExchange::FrameBufferSize)
            {
                device.online = false;
                return false;
            }
            BYTE* tail = channel.receiveBuffer + channel.receivedLength;
            const int count = ReadLink(channel, tail, CMBusChannelExchange::FrameBufferSize - channel.receivedLength);
            // An oversized datagram ends this try as rejected; the next try drains first.
            if (count == LinkReadOversize)
            {
                WriteTrace(&channel, &device, nullptr, 0, TraceDirectionReceived, FrameTooLongText, TraceLevelLink);
                lastCheck = MBusAnswer::Rejected;
                break;
            }
            if (count < 0)
                return FailLink(channel, device, quality, MBusQuality::ReadError);
            if (count > 0)
            {
                SendTracePortRecord(&channel, &device, tail, count, TraceDirectionReceived);
                // Each chunk is appended and the whole buffer is checked again; an Incomplete
                // result keeps the wait going.
                channel.receivedLength = static_cast<short>(channel.receivedLength + count);
                lastCheck = CheckAnswer(channel, device);
                if (lastCheck == MBusAnswer::Rejected)
                    break;
                if (lastCheck == MBusAnswer::Good)
                    return Succeed(channel, device);
            }
            MBusSleep(AnswerPollStep);
        }
        if (!IsMBusRunning()) // communication stops: no further try
            return Fail(device, quality, MBusQuality::CommunicationFailure);

        // The retry count rises only for tries that another try follows: 3 failed tries raise it
        // by 2.
        if (tryNumber < tries - 1)
            ++device.retryCount;
        WriteTrace(&channel, &device, nullptr, 0, TraceDirectionReceived, FailedTryText(lastCheck, tryNumber),
                   TraceLevelInfo);
        // A failure in the middle of the sequence resets the mode to ShortSelection and flags a
        // reset. A later PutInitStep then sends the short selection again and stays at that step.
        if (IsInitModeSixSequence(device.poll.initMode))
        {
            device.poll.initMode = InitMode::ShortSelection;
            channel.resetRequested = 1;
        }
        // Whatever partial or rejected bytes arrived are traced after the failure note.
        TraceFrame(channel, device, channel.receiveBuffer, channel.receivedLength, TraceDirectionReceived);
    }
    // Every try has failed.
    return Fail(device, quality, MBusQuality::CommunicationFailure);
}
