/*
 * Builds M-Bus request frames in the channel's send buffer and steps a device through its
 * init-mode sequence. BuildRequest writes REQ_UD2 once the channel's initDone is set. Otherwise
 * PutInitStep writes the step for the current mode and moves multi-step modes to their next step.
 * It sets initDone when the last init step is out and restores the first-step mode for the next
 * poll. Every builder records the request kind, and starting an init step resets the device's
 * record and telegram counters.
 */
#include "mbus/master/MBusRequestBuilder.h"

#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusInitMode.h"
#include "mbus/master/MBusRequestKind.h"

#include <cstring>

namespace
{
// Between the secondary address and the extension of an extended selection: the
// fabrication-number record (DIF 0x0C, VIF 0x78).
constexpr BYTE ExtensionDif = 0x0C;
constexpr BYTE FabricationNumberVif = 0x78;
// The data are the secondary address, then the two-byte DIF/VIF pair, then the extension.
constexpr int ExtendedSelectionDataSize =
    CMBusDeviceExchange::SecondaryAddressSize + 2 + CMBusDeviceExchange::ExtensionSize;

BYTE Address(const CMBusDeviceExchange& device)
{
    // The configured primary address is cut to one byte.
    return static_cast<BYTE>(device.primaryAddress);
}

void PutSndNke(CMBusChannelExchange& channel, BYTE address)
{
    PutShortFrame(channel, MBusControl::SndNke, address);
    channel.requestKind = MBusRequestKind::SndNke;
}

void PutApplicationReset(CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    const BYTE subCode = static_cast<BYTE>(device.poll.resetSubCode);
    // A negative sub-code sends the reset with no data byte: the byte is still passed, but its
    // count is 0.
    PutLongFrame(channel, MBusControl::SndUdFixed, Address(device), MBusCi::ApplicationReset, &subCode,
                 device.poll.resetSubCode >= 0 ? 1 : 0);
    channel.requestKind = MBusRequestKind::ApplicationReset;
}

void PutDataSend(CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    PutLongFrame(channel, MBusControl::DataSend, Address(device), MBusCi::DataSend, device.dataSendBytes,
                 device.dataSendCount);
    channel.requestKind = MBusRequestKind::DataSend;
}

void PutReqUd2(CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    PutShortFrame(channel, device.reqUd2Control, Address(device));
    channel.requestKind = MBusRequestKind::ReqUd2;
}

void PutDeviceSelection(CMBusChannelExchange& channel, const CMBusDeviceExchange& device)
{
    PutSelection(channel, device, device.extendedFlag != 0);
}

// The step of the init mode; false for a mode that names none.
bool PutInitStep(CMBusChannelExchange& channel, CMBusDeviceExchange& device)
{
    // Only a flag of exactly 1 selects secondary addressing.
    const bool secondary = device.secondaryFlag == 1;
    int& mode = device.poll.initMode;
    switch (mode)
    {
    case InitMode::RequestOnly:
        // With secondary addressing, the selection takes the place of the first request; initDone
        // then makes the next request a REQ_UD2.
        secondary ? PutDeviceSelection(channel, device) : PutReqUd2(channel, device);
        channel.initDone = 1;
        return true;
    case InitMode::Nke:
        secondary ? PutDeviceSelection(channel, device) : PutSndNke(channel, Address(device));
        channel.initDone = 1;
        return true;
    case InitMode::Reset:
        if (secondary)
        {
            PutDeviceSelection(channel, device);
            // The second step sends the reset and restores Reset for the next poll.
            mode = InitMode::ResetAfterSelection;
            return true;
        }
        PutApplicationReset(channel, device);
        channel.initDone = 1;
        return true;
    case InitMode::NkeReset:
        secondary ? PutDeviceSelection(channel, device) : PutSndNke(channel, Address(device));
        // Both addressing ways go on to the reset once the first step is out.
        mode = InitMode::ResetAfterNke;
        return true;
    case InitMode::DataSend:
        if (secondary)
        {
            PutDeviceSelection(channel, device);
            mode = InitMode::DataSendAfterSelection;
            return true;
        }
        PutDataSend(channel, device);
        channel.initDone = 1;
        return true;
    case InitMode::NkeDataSend:
        secondary ? PutDeviceSelection(channel, device) : PutSndNke(channel, Address(device));
        mode = InitMode::DataSendAfterNke;
        return true;
    case InitMode::ShortSelection:
        if (!secondary)
        {
            // Without secondary addressing, the mode is rewritten to Nke, so later polls take the
            // Nke branch.
            mode = InitMode::Nke;
            PutSndNke(channel, Address(device));
            channel.initDone = 1;
            return true;
        }
        PutSelection(channel, device, false);
        // After a failed try in mid-sequence (resetRequested), the mode stays at ShortSelection so
        // the short selection is repeated; otherwise SND_NKE comes next.
        mode = channel.resetRequested ? InitMode::ShortSelection : InitMode::SelectedNke;
        return true;
    case InitMode::ResetAfterSelection:
    case InitMode::ResetAfterNke:
        PutApplicationReset(channel, device);
        // The first-step value is restored so the next poll runs the same sequence again.
        mode = mode == InitMode::ResetAfterSelection ? InitMode::Reset : InitMode::NkeReset;
        channel.initDone = 1;
        return true;
    case InitMode::DataSendAfterSelection:
    case InitMode::DataSendAfterNke:
        PutDataSend(channel, device);
        mode = mode == InitMode::DataSendAfterSelection ? InitMode::DataSend : InitMode::NkeDataSend;
        channel.initDone = 1;
        return true;
    case InitMode::SelectedNke:
        // This SND_NKE goes to the secondary-addressing primary address, not to the device's own
        // address.
        PutSndNke(channel, static_cast<BYTE>(SecondaryAddressingPrimary));
        mode = InitMode::SelectAgain;
        return true;
    case InitMode::SelectAgain:
        PutDeviceSelection(channel, device);
        mode = InitMode::ShortSelection;
        // The full selection closes the sequence, and the mode returns to ShortSelection for the
        // next poll.
        channel.initDone = 1;
        return true;
    default:
        // For an unknown mode nothing is written, and the send length stays 0 as BuildRequest set
        // it.
        return false;
    }
}
} // namespace

void PutShortFrame(CMBusChannelExchange& channel, BYTE control, BYTE address)
{
    BYTE* frame = channel.sendBuffer;
    frame[0] = MBusFrame::ShortStart;
    frame[1] = control;
    frame[2] = address;
    // The checksum covers the control and address bytes.
    frame[3] = FrameChecksum(frame + 1, 2);
    frame[4] = MBusFrame::Stop;
    channel.sendLength = 5;
}

void PutLongFrame(CMBusChannelExchange& channel, BYTE control, BYTE address, BYTE ci, const BYTE* data, int count)
{
    BYTE* frame = channel.sendBuffer;
    // L is the minimum long-frame length plus the data count, and it is written twice between the
    // two start bytes.
    const int length = MBusFrame::MinLongLength + count;
    frame[0] = MBusFrame::LongStart;
    frame[1] = static_cast<BYTE>(length);
    frame[2] = static_cast<BYTE>(length);
    frame[3] = MBusFrame::LongStart;
    frame[MBusFrame::CField] = control;
    frame[MBusFrame::AField] = address;
    frame[MBusFrame::CiField] = ci;
    if (count > 0)
        std::memcpy(frame + MBusFrame::FirstDataByte, data, count);
    // The checksum spans L bytes starting at the control field, and the stop byte follows it.
    frame[MBusFrame::CField + length] = FrameChecksum(frame + MBusFrame::CField, length);
    frame[MBusFrame::CField + length + 1] = MBusFrame::Stop;
    channel.sendLength = static_cast<short>(length + MBusFrame::LongOverhead);
}

void PutSelection(CMBusChannelExchange& channel, const CMBusDeviceExchange& device, bool extended)
{
    // The array is sized for the extended form; the plain form uses only the first
    // SecondaryAddressSize bytes.
    BYTE data[ExtendedSelectionDataSize];
    std::memcpy(data, device.secondaryAddress, CMBusDeviceExchange::SecondaryAddressSize);
    int count = CMBusDeviceExchange::SecondaryAddressSize;
    if (extended)
    {
        data[count++] = ExtensionDif;
        data[count++] = FabricationNumberVif;
        std::memcpy(data + count, device.extension, CMBusDeviceExchange::ExtensionSize);
        count += CMBusDeviceExchange::ExtensionSize;
    }
    // A selection always goes to the secondary-addressing primary address.
    PutLongFrame(channel, MBusControl::SndUdFixed, static_cast<BYTE>(SecondaryAddressingPrimary), MBusCi::Selection,
                 data, count);
    channel.requestKind = MBusRequestKind::Selection;
}

bool BuildRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device)
{
    channel.sendLength = 0;
    // Once init is done, each call asks for the next telegram, using the FCB that IndexAnswer
    // toggles.
    if (channel.initDone)
    {
        PutReqUd2(channel, device);
        return true;
    }
    if (!PutInitStep(channel, device))
        return false;
    // A new init step starts a poll: records count from 0 and telegrams from 1, and IndexAnswer
    // reads the telegram counter to clear its stores.
    device.recordCounter = 0;
    device.telegramCounter = 1;
    return true;
}
