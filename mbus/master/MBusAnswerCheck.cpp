/*
 * Judges the answer in the receive buffer each time bytes arrive. CheckAnswer returns Incomplete
 * until a lone acknowledge or a whole long frame is there. For a long frame it checks the length,
 * then the sender through CheckAnswerAddress, then the checksum, and each rejection is traced at
 * link level.
 */
#include "mbus/master/MBusAnswerCheck.h"

#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/trace/TraceLog.h"

namespace
{
// A request sent to 0xFE accepts an answer with any A field.
constexpr BYTE AnyPrimaryAddress = 0xFE;

void TraceLink(const CMBusChannelExchange& channel, const CMBusDeviceExchange& device, LPCSTR text)
{
    WriteTrace(&channel, &device, nullptr, 0, TraceDirectionReceived, text, TraceLevelLink);
}

bool NibbleMatches(BYTE pattern, BYTE value)
{
    return pattern == MBusFrame::Wildcard || pattern == value;
}
} // namespace

int CheckAnswer(CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    const BYTE* r = channel.receiveBuffer;
    const int n = channel.receivedLength;
    if (n < 1)
        return MBusAnswer::Incomplete;
    // A buffer that starts and ends with the acknowledge character is good; n = 1 is the plain
    // single 0xE5.
    if (r[0] == MBusFrame::Acknowledge && r[n - 1] == MBusFrame::Acknowledge)
        return MBusAnswer::Good;
    // Until the four header bytes show a long start twice around a repeated length byte, keep
    // waiting.
    if (n < 4 || r[0] != MBusFrame::LongStart || r[3] != MBusFrame::LongStart || r[1] != r[2])
        return MBusAnswer::Incomplete;
    const int length = r[1];
    if (length < MBusFrame::MinLongLength)
    {
        TraceLink(channel, device, "Response Bad length (frame too short)");
        return MBusAnswer::Rejected;
    }
    // More bytes than the L field allows can never become a complete frame.
    if (n > length + MBusFrame::LongOverhead)
    {
        TraceLink(channel, device, FrameTooLongText);
        return MBusAnswer::Rejected;
    }
    // Waits until the count equals the frame's size and the last byte is the stop byte.
    if (r[n - 1] != MBusFrame::Stop || n != length + MBusFrame::LongOverhead)
        return MBusAnswer::Incomplete;
    if (!CheckAnswerAddress(channel, device))
        return MBusAnswer::Rejected;
    // The sum runs over the L field's count of bytes from the C field onward and is compared with
    // the byte before the stop.
    const BYTE sum = FrameChecksum(r + MBusFrame::CField, length);
    if (sum != r[n - 2])
    {
        TraceLink(channel, device, "Response Bad Crc");
        return MBusAnswer::Rejected;
    }
    channel.answerChecksum = sum;
    return MBusAnswer::Good;
}

bool CheckAnswerAddress(const CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    const BYTE* r = channel.receiveBuffer;
    if (device.secondaryFlag != 1)
    {
        // The address is used as a byte, as the request carries it.
        const BYTE address = static_cast<BYTE>(device.primaryAddress);
        if (address == AnyPrimaryAddress || address == r[MBusFrame::AField])
            return true;
        TraceLink(channel, device, "Primary address error");
        return false;
    }
    // A frame too short to carry the identification bytes cannot be the device's.
    bool matches = r[1] >= MBusFrame::MinSecondaryLength;
    for (int i = 0; matches && i < CMBusDeviceExchange::SecondaryAddressSize; ++i)
    {
        const BYTE pattern = device.secondaryAddress[i];
        const BYTE value = r[MBusFrame::FirstDataByte + i];
        // Each nibble is compared on its own: pattern 0xF2 matches 0x12 and 0x92, but not 0x13.
        matches = NibbleMatches(pattern >> 4, value >> 4) && NibbleMatches(pattern & 0x0F, value & 0x0F);
    }
    if (!matches)
        TraceLink(channel, device, "Secondary address error");
    return matches;
}
