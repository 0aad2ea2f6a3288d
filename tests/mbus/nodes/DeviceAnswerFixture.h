// A device branch holding real answers as the master's walk stores and indexes them,
// and a tag read out of them through the device's record extraction.
#pragma once

#include "tests/mbus/decoding/DecodeTestSupport.h"
#include "tests/mbus/decoding/TestTelegramWalker.h"
#include "tests/mbus/master/FakeMBusLink.h"

#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/master/MBusRecordIndexer.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

class CDeviceAnswerFixture : public MBusLinkFixture
{
public:
    CDeviceAnswerFixture() { device.primaryAddress = 0xFE; }

    // The frames of one answer as the exchange leaves them, indexed as one poll; the
    // unused bytes of the telegram store and the work copy hold fill.
    void IndexAnswers(const std::vector<WalkedTelegram>& frames, BYTE fill)
    {
        device.telegrams.clear();
        device.recordIndex.clear();
        device.telegramCounter = 1;
        device.recordCounter = 0;
        device.structureFlag = 1;
        for (const WalkedTelegram& walked : frames)
        {
            std::memset(channel.receiveBuffer, fill, sizeof channel.receiveBuffer);
            const size_t size = std::min<size_t>(walked.frame.size(), CMBusChannelBranch::FrameBufferSize);
            std::memcpy(channel.receiveBuffer, walked.frame.data(), size);
            channel.receivedLength = static_cast<short>(size);
            CheckAnswer(channel, device);
            channel.continueFlag = 0;
            IndexAnswer(channel, device);
        }
        for (CMBusTelegram& telegram : device.telegrams)
            std::memset(telegram.frame + telegram.length, fill,
                        CMBusTelegram::FrameSize - std::min<int>(telegram.length, CMBusTelegram::FrameSize));
        std::memset(device.workCopy, fill, sizeof device.workCopy);
    }

    // The tag's read of the stored answers by the device's structure.
    DecodeOutcome Extract(int record, int function, VARTYPE type)
    {
        tag.recordNumber = record;
        tag.function = function;
        tag.canonicalType = type;
        CComVariant value;
        WORD quality = 0xFF;
        const bool good = device.GetStoredValue(tag, value, quality);
        EXPECT_EQ(good, quality == 0xC0);
        return DecodeOutcome{quality, V_VT(&value), VariantValueText(value)};
    }

    CMBusTagLeaf tag;
};
