#include "mbus/master/MBusRecordIndexer.h"

#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/MBusRecordLayout.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusRequestBuilder.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int HeaderOffset = MBusFrame::FirstDataByte;
constexpr int FirstRecordOffset = HeaderOffset + MBusVariableHeader::Size;
// The smallest L whose data hold the whole header.
constexpr int MinHeaderLength = FirstRecordOffset - MBusFrame::FirstDataByte + MBusFrame::MinLongLength;
constexpr int MinVariableLength = 2;
constexpr int DeviceFlagWalkManufacturerData = 0x01;
constexpr int VariableLengthCode = 0xD;
constexpr int SpecialFunctionCode = 0xF;
constexpr BYTE PlainTextVifExtended = 0xFC;
constexpr WORD CounterLimit = 0xFFFF;

// LVAR ranges (EN 13757-3).
int VariableDataSize(BYTE lvar)
{
    if (lvar <= 0xBF)
        return lvar; // text
    if (lvar >= 0xC0 && lvar <= 0xC9)
        return lvar - 0xC0; // positive BCD
    if (lvar >= 0xD0 && lvar <= 0xD9)
        return lvar - 0xD0; // negative BCD
    if (lvar >= 0xE0 && lvar <= 0xEF)
        return lvar - 0xE0; // binary
    if (lvar >= 0xF0 && lvar <= 0xF4)
        return 4 * (lvar - 0xEC); // binary, 4-byte steps
    if (lvar == 0xF5)
        return 48;
    if (lvar == 0xF6)
        return 64;
    if (lvar == 0xF8)
        return 8;
    return -1; // reserved: no length known
}

void Increment(WORD& counter)
{
    if (counter < CounterLimit)
        ++counter;
}

void ToggleReqUd2Fcb(CMBusDeviceExchange& device)
{
    device.reqUd2Control =
        device.reqUd2Control == MBusControl::ReqUd2Fcb1 ? MBusControl::ReqUd2Fcb0 : MBusControl::ReqUd2Fcb1;
}

// The walk over the data records of one variable-structure frame.
class CRecordWalk
{
public:
    CRecordWalk(CMBusChannelExchange& channel, CMBusDeviceExchange& device)
        : m_channel(channel), m_device(device), r(channel.receiveBuffer), m_checksumAt(r[1] + 4)
    {
    }

    // true when the walk reached the checksum byte (the frame end).
    bool Run()
    {
        if (r[1] < MinHeaderLength)
            return false;
        if (m_device.telegramCounter <= 1)
            AddEntry(HeaderOffset, MBusVariableHeader::Size);
        int p = FirstRecordOffset;
        for (;;)
        {
            if (p >= m_checksumAt)
                return p == m_checksumAt && r[p] == m_channel.answerChecksum;
            const BYTE dif = r[p];
            if ((dif & 0x0F) == SpecialFunctionCode)
            {
                p = WalkSpecial(p);
                continue;
            }
            const int end = RecordEnd(p);
            if (end < 0)
                return false;
            AddEntry(p, end - p);
            p = end;
        }
    }

private:
    // Past a special-function DIF at p.
    int WalkSpecial(int p)
    {
        const BYTE dif = r[p];
        if ((m_device.deviceFlags & DeviceFlagWalkManufacturerData) != 0)
        {
            m_device.specialRecordNumber = m_device.recordCounter;
            return p + 1;
        }
        if (dif == IdleFillerDif)
            return p + 1;
        AddEntry(p, m_checksumAt - p);
        if (dif == MoreRecordsFollowDif)
            m_channel.continueFlag = m_device.telegramCounter < TelegramLimit(m_device) ? 1 : 0;
        else
            m_channel.continueFlag = 0;
        return m_checksumAt;
    }

    // The position after the record at p, or -1 when it does not end before the checksum
    // byte or its length cannot be known.
    int RecordEnd(int p) const
    {
        const int code = r[p] & 0x0F;
        int q = p;
        while (r[q] & ExtensionBit)
            if (++q >= m_checksumAt)
                return -1;
        if (++q >= m_checksumAt)
            return -1;
        const BYTE vif = r[q];
        if ((vif & 0x7F) == PlainTextUnitVif)
        {
            if (++q >= m_checksumAt)
                return -1;
            q += r[q]; // the text length byte, then its text: q is on the last byte read
            if (vif == PlainTextVifExtended)
                ++q;
            if (q >= m_checksumAt)
                return -1;
        }
        // The last byte of a plain-text unit is a character (sent last character first, so
        // bit 7 may be set): without the VIF's extension bit no VIFE follows it.
        if (vif != PlainTextUnitVif)
            while (r[q] & ExtensionBit)
                if (++q >= m_checksumAt)
                    return -1;
        ++q; // the first data byte
        int size = DataFieldSize(code);
        if (code == VariableLengthCode)
        {
            if (q >= m_checksumAt)
                return -1;
            size = VariableDataSize(r[q]);
            if (size < 0)
                return -1;
            ++size; // the LVAR byte itself
        }
        return q + size <= m_checksumAt ? q + size : -1;
    }

    void AddEntry(int offset, int length)
    {
        const WORD telegram = static_cast<WORD>(m_device.telegramCounter > 0 ? m_device.telegramCounter - 1 : 0);
        m_device.recordIndex.push_back(
            CMBusRecordIndexEntry{telegram, m_device.recordCounter, static_cast<WORD>(offset), static_cast<WORD>(length)});
        Increment(m_device.recordCounter);
    }

    CMBusChannelExchange& m_channel;
    CMBusDeviceExchange& m_device;
    const BYTE* r;
    int m_checksumAt;
};
} // namespace

int TelegramLimit(const CMBusDeviceExchange& device)
{
    return std::min(device.poll.maxTelegrams, static_cast<int>(CounterLimit));
}

void IndexAnswer(CMBusChannelExchange& channel, CMBusDeviceExchange& device)
{
    const BYTE* r = channel.receiveBuffer;
    const int received = channel.receivedLength;
    if (received < MBusFrame::FirstDataByte || r[0] != MBusFrame::LongStart)
        return;
    if (device.telegramCounter <= 1)
    {
        device.telegrams.clear();
        device.recordIndex.clear();
    }
    CMBusTelegram telegram;
    std::memcpy(telegram.frame, r, std::min(received, CMBusTelegram::FrameSize));
    telegram.length = static_cast<WORD>(received);
    device.telegrams.push_back(telegram);

    const int length = r[1];
    const BYTE ci = r[MBusFrame::CiField];
    // Every long-frame answer moves the FCB once, so the meter's next telegram is asked for.
    ToggleReqUd2Fcb(device);
    if (length < MBusFrame::MinLongLength || length + MBusFrame::LongOverhead > received)
        return;
    if (ci == MBusCi::FixedStructure)
    {
        const WORD telegramNumber = static_cast<WORD>(device.telegramCounter > 0 ? device.telegramCounter - 1 : 0);
        device.recordIndex.push_back(
            CMBusRecordIndexEntry{telegramNumber, device.recordCounter, 0, static_cast<WORD>(received)});
        device.structureFlag = 0;
        channel.continueFlag = 0;
        channel.initDone = 0;
        return;
    }
    if (ci != MBusCi::VariableStructure || length < MinVariableLength)
        return;
    device.structureFlag = 1;
    if (CRecordWalk(channel, device).Run())
    {
        Increment(device.telegramCounter);
        if (channel.continueFlag == 0)
            channel.initDone = 0;
    }
}
