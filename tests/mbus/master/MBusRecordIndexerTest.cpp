// The record index over the real telegrams of the shared corpus and over frames cut
// short, broken or built for one rule: every walk of a good frame reaches its frame end,
// its entries tile the data, and no entry ever lies outside its frame.
#include "FakeMBusLink.h"

#include "../decoding/TestTelegramWalker.h"

#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/master/MBusRecordIndexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

// Twelve bytes of header in hex. After the C, A and CI bytes at offsets 4 to 6, it fills offsets 7
// to 18, so the first record of every built frame starts at offset 19, as the expected entries
// below show.
constexpr char Header[] = "78563412 2D2C 01 07 0A 00 0000";

class MBusRecordIndexerTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    MBusRecordIndexerTest()
    {
        device.primaryAddress = 0xFE;
        // Ten telegrams per poll leave room for the multi-telegram test. A telegramCounter of 1
        // marks the next frame as the first of a poll, which replaces the telegram store.
        device.poll.maxTelegrams = 10;
        device.telegramCounter = 1;
        device.recordCounter = 0;
    }

    // The frame as the exchange leaves it: received, checked, then indexed.
    void Index(const std::vector<BYTE>& frame, bool expectGood = true)
    {
        // The copy is clamped to the receive buffer, so an oversized frame is cut rather than
        // written past it.
        const size_t size = std::min<size_t>(frame.size(), CMBusChannelBranch::FrameBufferSize);
        std::memcpy(channel.receiveBuffer, frame.data(), size);
        channel.receivedLength = static_cast<short>(size);
        if (expectGood)
        {
            // An ASSERT here leaves only Index, not the test. With expectGood false, an answer the
            // check refuses still goes on to the indexer.
            ASSERT_EQ(CheckAnswer(channel, device), 1) << Hex(frame);
        }
        // Cleared before indexing, so a test that reads continueFlag afterwards sees only what
        // this telegram's indexing set.
        channel.continueFlag = 0;
        IndexAnswer(channel, device);
    }

};

// Every entry lies between the CI field and the checksum of its telegram; only the one
// entry of a fixed-structure answer (offset 0) covers the whole frame.
void ExpectEntriesInsideFrames(const CMBusDeviceBranch& device, const std::string& label)
{
    for (const CMBusRecordIndexEntry& entry : device.recordIndex)
    {
        ASSERT_LT(entry.telegram, device.telegrams.size()) << label;
        const CMBusTelegram& telegram = device.telegrams[entry.telegram];
        // frame[1] is the length byte. The frame has four start bytes, then that many bytes from
        // offset 4, then the checksum. With 0x0B the checksum sits at 15 and the whole frame is 17
        // bytes, which is checksumAt + 2.
        const int checksumAt = telegram.frame[1] + 4;
        if (entry.offset == 0)
            EXPECT_LE(entry.length, checksumAt + 2) << label;
        else
        {
            // Offset 7 is the first byte after C, A and CI, and a record entry must end at or
            // before the checksum.
            EXPECT_GE(entry.offset, 7) << label;
            EXPECT_LE(entry.offset + entry.length, checksumAt) << label;
        }
    }
}

int ReferenceRecordCount(const std::string& xml)
{
    int count = 0;
    // Searching again from one past each hit counts every occurrence once, and that count is
    // compared with the records the walk found.
    for (size_t at = xml.find("<DataRecord id="); at != std::string::npos; at = xml.find("<DataRecord id=", at + 1))
        ++count;
    return count;
}

// The data of a variable-structure frame from the header on, idle fillers left out,
// as the entries must cover it.
void ExpectEntriesTileTheData(const std::vector<BYTE>& frame, const std::vector<CMBusRecordIndexEntry>& entries,
                              const std::string& label)
{
    const int checksumAt = frame[1] + 4;
    // position holds where the next entry must start. 0x2F bytes between entries or before the
    // checksum are skipped, and any other gap or overlap fails. For example, a header entry at 7
    // of length 12 demands the next entry at 19 unless 0x2F bytes lie there.
    int position = 7;
    auto skipFillers = [&](int until) {
        while (position < until && frame[position] == 0x2F)
            ++position;
    };
    for (const CMBusRecordIndexEntry& entry : entries)
    {
        skipFillers(entry.offset);
        EXPECT_EQ(entry.offset, position) << label;
        position = entry.offset + entry.length;
    }
    skipFillers(checksumAt);
    EXPECT_EQ(position, checksumAt) << label;
}

TEST_F(MBusRecordIndexerTest, EveryGoodCorpusFrameWalksToItsEnd)
{
    const std::string folder = CorpusFolder() + "/good";
    const std::vector<std::string> files = FilesWithExtension(folder, ".hex");
    ASSERT_FALSE(files.empty()) << folder;
    std::vector<std::string> countDifferences;
    for (const std::string& name : files)
    {
        std::vector<BYTE> stream;
        ASSERT_TRUE(ReadHexFile(folder + "/" + name, stream)) << name;
        const std::vector<WalkedTelegram> frames = WalkTelegrams(stream);
        ASSERT_FALSE(frames.empty()) << name;
        int records = 0;
        for (const WalkedTelegram& walked : frames)
        {
            // A fresh fixture per frame makes every frame the first and only telegram of its own
            // poll, so entries of other frames never mix in.
            MBusLinkFixture f;
            f.device.primaryAddress = 0xFE;
            f.device.poll.maxTelegrams = 1;
            f.device.telegramCounter = 1;
            const std::vector<BYTE>& frame = walked.frame;
            std::memcpy(f.channel.receiveBuffer, frame.data(), frame.size());
            f.channel.receivedLength = static_cast<short>(frame.size());
            ASSERT_EQ(CheckAnswer(f.channel, f.device), 1) << name;
            IndexAnswer(f.channel, f.device);
            ASSERT_EQ(f.device.telegrams.size(), 1u) << name;
            ExpectEntriesInsideFrames(f.device, name);
            if (walked.ci == 0x72)
            {
                // A counter still at 1 means the walk stopped early, as the failure message says.
                EXPECT_EQ(f.device.telegramCounter, 2) << name << ": the walk stopped before the frame end";
                ExpectEntriesTileTheData(frame, f.device.recordIndex, name);
                // The header entry is not a record, so one is subtracted before the sum is
                // compared with the reference count.
                records += static_cast<int>(f.device.recordIndex.size()) - 1;
            }
            else if (walked.ci == 0x73)
            {
                // A frame with CI 0x73 is indexed as a single entry at offset 0 spanning the whole
                // frame, with structureFlag 0.
                ASSERT_EQ(f.device.recordIndex.size(), 1u) << name;
                EXPECT_EQ(f.device.recordIndex[0].length, frame.size()) << name;
                EXPECT_EQ(f.device.structureFlag, 0) << name;
                records += 2; // the reference lists the two counters
            }
        }
        const std::string stem = name.substr(0, name.size() - 4);
        const std::string xml = ReadWholeFile(folder + "/" + stem + ".xml");
        // Files without a reference XML are not compared. Mismatches are gathered so that one
        // failure lists every file that differs.
        if (!xml.empty() && ReferenceRecordCount(xml) != records)
            countDifferences.push_back(stem + ": " + std::to_string(records) + " records, reference " +
                                       std::to_string(ReferenceRecordCount(xml)));
    }
    EXPECT_EQ(countDifferences, std::vector<std::string>{});
}

TEST_F(MBusRecordIndexerTest, GoodFramesCutAtEveryByteStayInsideTheirFrame)
{
    const std::string folder = CorpusFolder() + "/good";
    const std::vector<std::string> files = FilesWithExtension(folder, ".hex");
    ASSERT_FALSE(files.empty()) << folder;
    for (const std::string& name : files)
    {
        std::vector<BYTE> stream;
        ASSERT_TRUE(ReadHexFile(folder + "/" + name, stream)) << name;
        for (const WalkedTelegram& walked : WalkTelegrams(stream))
        {
            const std::vector<BYTE>& frame = walked.frame;
            const int checksumAt = frame[1] + 4;
            // cut runs from 7, which keeps no data, up to the last data byte, so every prefix of
            // the user data is tried.
            for (int cut = 7; cut < checksumAt; ++cut)
            {
                // Resetting to 1 starts a new poll for each shortened frame, so it replaces the
                // stored telegram.
                device.telegramCounter = 1;
                const std::vector<BYTE> data(frame.begin() + 7, frame.begin() + cut);
                // LongFrame rebuilds the frame around the kept bytes with the original C, A and
                // CI, so its length byte and checksum are valid and the answer check in Index
                // passes.
                const std::vector<BYTE> shortened = LongFrame(frame[4], frame[5], frame[6], data);
                Index(shortened);
                for (const CMBusRecordIndexEntry& entry : device.recordIndex)
                {
                    // Record entries must end before the checksum and stop byte. Only an offset-0
                    // entry may reach the frame's last byte.
                    const int end = entry.offset != 0 ? static_cast<int>(shortened.size()) - 2
                                                      : static_cast<int>(shortened.size());
                    ASSERT_LE(entry.offset + entry.length, end) << name << " cut " << cut;
                }
            }
        }
    }
}

TEST_F(MBusRecordIndexerTest, ErrorAndUnsupportedFramesIndexWithoutLeavingTheFrame)
{
    for (const char* kind : {"/error", "/unsupported"})
    {
        const std::string folder = CorpusFolder() + kind;
        const std::vector<std::string> files = FilesWithExtension(folder, ".hex");
        ASSERT_FALSE(files.empty()) << folder;
        for (const std::string& name : files)
        {
            std::vector<BYTE> stream;
            if (!ReadHexFile(folder + "/" + name, stream) || stream.empty())
                continue;
            // The bytes as received, whatever the answer check would say of them.
            MBusLinkFixture f;
            f.device.poll.maxTelegrams = 1;
            f.device.telegramCounter = 1;
            const size_t size = std::min<size_t>(stream.size(), CMBusChannelBranch::FrameBufferSize);
            std::memcpy(f.channel.receiveBuffer, stream.data(), size);
            f.channel.receivedLength = static_cast<short>(size);
            // answerChecksum is read from where the length byte puts the checksum, but only when
            // that offset lies inside the received bytes; a length byte of 3 in a 10-byte stream
            // reads offset 7. CheckAnswer is not called here, so the indexer sees the bytes
            // unchecked.
            if (size > 1u && stream[1] + 4u < size)
                f.channel.answerChecksum = stream[stream[1] + 4];
            IndexAnswer(f.channel, f.device);
            ExpectEntriesInsideFrames(f.device, name);
        }
    }
}

TEST_F(MBusRecordIndexerTest, TelegramsOfOnePollAreNumberedOnAfterTheFirst)
{
    const std::vector<BYTE> first = LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + "04 13 01 00 00 00 1F"));
    const std::vector<BYTE> second = LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + "02 FD 17 00 00"));
    Index(first);
    // The 1F ending the first telegram sets continueFlag. The second telegram has no 1F and leaves
    // it 0.
    EXPECT_EQ(channel.continueFlag, 1);
    Index(second);
    EXPECT_EQ(channel.continueFlag, 0);
    ASSERT_EQ(device.recordIndex.size(), 4u);
    // Rows are {telegram, record, offset, length}: the header at 7 for 12 bytes, the 6-byte record
    // at 19 and the 1F at 25. The second telegram adds no header entry, and its 5-byte record
    // continues the numbering at 3.
    const WORD expected[4][4] = {{0, 0, 7, 12}, {0, 1, 19, 6}, {0, 2, 25, 1}, {1, 3, 19, 5}};
    for (int i = 0; i < 4; ++i)
    {
        const CMBusRecordIndexEntry& e = device.recordIndex[i];
        EXPECT_EQ((std::vector<WORD>{e.telegram, e.record, e.offset, e.length}),
                  (std::vector<WORD>(expected[i], expected[i] + 4)))
            << i;
    }
    EXPECT_EQ(device.telegramCounter, 3);
    // The next poll's first telegram replaces the store.
    device.telegramCounter = 1;
    Index(second);
    EXPECT_EQ(device.telegrams.size(), 1u);
}

TEST_F(MBusRecordIndexerTest, DeviceFlagBit0WalksManufacturerDataAsRecords)
{
    // After the header, the energy record fills 19 to 24, 0F sits at 25, and the four bytes 01 FD
    // 17 05 follow.
    const std::vector<BYTE> frame = LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + "04 13 01 00 00 00 0F 01 FD 17 05"));
    Index(frame);
    EXPECT_EQ(device.recordIndex.size(), 3u); // header, energy, manufacturer data as one
    // Without the flag, the 0F and everything after it become one 5-byte entry.
    EXPECT_EQ(device.recordIndex.back().length, 5);

    MBusLinkFixture f;
    f.device.primaryAddress = 0xFE;
    f.device.poll.maxTelegrams = 1;
    f.device.telegramCounter = 1;
    // Bit 0 of deviceFlags makes the walk go on past the 0F. The entry at 26 covers the four
    // following bytes as a record, and specialRecordNumber holds its index 2.
    f.device.deviceFlags = 1;
    std::memcpy(f.channel.receiveBuffer, frame.data(), frame.size());
    f.channel.receivedLength = static_cast<short>(frame.size());
    ASSERT_EQ(CheckAnswer(f.channel, f.device), 1);
    IndexAnswer(f.channel, f.device);
    ASSERT_EQ(f.device.recordIndex.size(), 3u);
    EXPECT_EQ(f.device.specialRecordNumber, 2);
    EXPECT_EQ(f.device.recordIndex[2].offset, 26);
    EXPECT_EQ(f.device.recordIndex[2].length, 4);
}

struct LvarCase
{
    const char* record;
    int length; // of the entry, 0: the walk ends without it
};

TEST_F(MBusRecordIndexerTest, VariableLengthRecords)
{
    const std::string sixteen = " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    std::string fortyEight;
    for (int i = 0; i < 48; ++i)
        fortyEight += " 11";
    // Lengths count the DIF, VIF, LVAR byte and data: C2 gives 3+2=5, D1 gives 3+1=4, and F5 gives
    // 3+48=51. 0D FD 11 03 adds a VIFE, giving 4+3=7. A length of 0 means the entry is dropped and
    // the counter stays at 1.
    const LvarCase cases[] = {
        {"0D 7C 02 57 50 F0", 22},            // plain-text unit, LVAR F0: 16 bytes
        {"0D 13 F1", 0},                      // F1 needs 20 bytes: reaches past the frame
        {"0D 13 C2 12 34", 5},                // positive BCD
        {"0D 13 D1 12", 4},                   // negative BCD
        {"0D 13 E2 12 34", 5},                // binary
        {"0D 13 F5", 51},                     // 48 bytes
        {"0D 13 F7 00", 0},                   // reserved: no length known
        {"0D 13 CA 00", 0},
        {"0D FD 11 03 41 42 43", 7},          // text
    };
    for (const LvarCase& c : cases)
    {
        MBusLinkFixture f;
        f.device.primaryAddress = 0xFE;
        f.device.poll.maxTelegrams = 1;
        f.device.telegramCounter = 1;
        std::string record = c.record;
        if (record == "0D 7C 02 57 50 F0")
            record += sixteen;
        if (record == "0D 13 F5")
            record += fortyEight;
        const std::vector<BYTE> frame = LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + record));
        std::memcpy(f.channel.receiveBuffer, frame.data(), frame.size());
        f.channel.receivedLength = static_cast<short>(frame.size());
        ASSERT_EQ(CheckAnswer(f.channel, f.device), 1) << c.record;
        IndexAnswer(f.channel, f.device);
        if (c.length == 0)
        {
            EXPECT_EQ(f.device.recordIndex.size(), 1u) << c.record;
            EXPECT_EQ(f.device.telegramCounter, 1) << c.record;
        }
        else
        {
            ASSERT_EQ(f.device.recordIndex.size(), 2u) << c.record;
            EXPECT_EQ(f.device.recordIndex[1].length, c.length) << c.record;
            EXPECT_EQ(f.device.telegramCounter, 2) << c.record;
        }
    }
}

struct PlainTextUnitCase
{
    const char* record;
    int length; // of its entry
};

// The unit text follows the VIF; meters send it last character first, so a character
// with bit 7 set ("\xB0" of a degree sign) may end it. Only the extended plain-text VIF
// is followed by VIFEs.
TEST_F(MBusRecordIndexerTest, PlainTextUnitIsFollowedByVifesOnlyWhenItsVifIsExtended)
{
    // Every record carries two data bytes, 34 12, after its unit. For example, 02 FC 02 43 B0 F4
    // 74 34 12 is the DIF, the VIF, length 2, two characters, VIFE F4 with bit 7 set so 74
    // follows, and then the data: 9 bytes.
    const PlainTextUnitCase cases[] = {
        {"02 7C 02 43 B0 34 12", 7},
        {"02 7C 01 B0 34 12", 6},
        {"02 7C 00 34 12", 5},
        {"02 FC 02 43 B0 74 34 12", 8},
        {"02 FC 02 43 B0 F4 74 34 12", 9},
    };
    for (const PlainTextUnitCase& c : cases)
    {
        MBusLinkFixture f;
        f.device.primaryAddress = 0xFE;
        f.device.poll.maxTelegrams = 1;
        f.device.telegramCounter = 1;
        const std::vector<BYTE> frame =
            LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + c.record + " 04 13 D2 04 00 00"));
        std::memcpy(f.channel.receiveBuffer, frame.data(), frame.size());
        f.channel.receivedLength = static_cast<short>(frame.size());
        ASSERT_EQ(CheckAnswer(f.channel, f.device), 1) << c.record;
        IndexAnswer(f.channel, f.device);
        ASSERT_EQ(f.device.recordIndex.size(), 3u) << c.record;
        EXPECT_EQ(f.device.recordIndex[1].length, c.length) << c.record;
        // The trailing 04 13 record must start right where the plain-text record ended, at 19 plus
        // its length.
        EXPECT_EQ(f.device.recordIndex[2].offset, 19 + c.length) << c.record;
        EXPECT_EQ(f.device.recordIndex[2].length, 6) << c.record;
        EXPECT_EQ(f.device.telegramCounter, 2) << c.record << ": the walk stopped before the frame end";
    }
}

TEST_F(MBusRecordIndexerTest, ShortHeaderGivesNoEntryAndCountersNeverWrap)
{
    // Only 8 of the 12 header bytes are present, so the telegram is stored but gets no entry, not
    // even a header one.
    Index(LongFrame(0x08, 5, 0x72, Bytes("78563412 2D2C 01 07")));
    EXPECT_TRUE(device.recordIndex.empty());
    EXPECT_EQ(device.telegrams.size(), 1u);

    device.telegramCounter = 0xFFFF;
    device.recordCounter = 0xFFFF;
    // A limit of 100000 keeps maxTelegrams from being what stops the poll, so only the counters at
    // 0xFFFF are under test.
    device.poll.maxTelegrams = 100000;
    Index(LongFrame(0x08, 5, 0x72, Bytes(std::string(Header) + "04 13 01 00 00 00 1F")));
    EXPECT_EQ(device.telegramCounter, 0xFFFF);
    EXPECT_EQ(device.recordCounter, 0xFFFF);
    EXPECT_EQ(channel.continueFlag, 0); // the counter's last telegram asks for no more
}

} // namespace
