// The record extraction over the master's own walk of the real telegrams: every good
// record reads through the device branch what the decoders give for the record bytes
// (which the decoding tests check against the reference decoder), the header Functions
// use record 0, missing records read the out-of-limit text, and every error/ and
// unsupported/ answer reads the same whatever the unused bytes of the telegram store and
// the work copy hold.
#include "DeviceAnswerFixture.h"

namespace
{

constexpr VARTYPE Types[] = {VT_BSTR, VT_I4, VT_R8, VT_I2, VT_UI4};
constexpr int Functions[] = {0, 1, 2, 6, 7, 9, 17, 21, 48, 49, 50, 51};

class MBusRecordExtractionTest : public ::testing::Test, public CDeviceAnswerFixture
{
};

void ExpectSame(const DecodeOutcome& actual, const DecodeOutcome& expected, const std::string& label)
{
    EXPECT_EQ(actual.quality, expected.quality) << label;
    EXPECT_EQ(actual.type, expected.type) << label;
    EXPECT_EQ(actual.value, expected.value) << label;
}

TEST_F(MBusRecordExtractionTest, GoodRecordsReadWhatTheDecodersGiveForTheirBytes)
{
    const std::string folder = CorpusFolder() + "/good";
    int records = 0;
    for (const std::string& name : FilesWithExtension(folder, ".hex"))
    {
        std::vector<BYTE> stream;
        ASSERT_TRUE(ReadHexFile(folder + "/" + name, stream)) << name;
        const std::vector<WalkedTelegram> frames = WalkTelegrams(stream);
        IndexAnswers(frames, 0x00);
        if (frames.empty() || frames[0].ci != 0x72)
            continue;
        std::vector<std::vector<BYTE>> entries;
        for (const WalkedTelegram& walked : frames)
            for (size_t i = entries.empty() ? 0 : 1; i < walked.entries.size(); ++i)
                entries.push_back(walked.entries[i]);
        ASSERT_EQ(device.recordIndex.size(), entries.size()) << name;
        for (size_t n = 1; n < entries.size(); ++n, ++records)
        {
            for (VARTYPE type : Types)
            {
                const std::string label = name + " record " + std::to_string(n) + " type " + std::to_string(type);
                MBusDecodeSettings settings = tag.GetDecodeSettings();
                settings.canonicalType = type;
                CComVariant value;
                WORD quality = 0xC0;
                MBusDataFieldDecoder(settings).DecodeRecordValue(value, quality, RecordOf(entries[n]));
                ExpectSame(Extract(static_cast<int>(n), 1, type),
                           DecodeOutcome{quality, V_VT(&value), VariantValueText(value)}, label);
            }
            const int dif = entries[n][0];
            EXPECT_EQ(Extract(static_cast<int>(n), 7, VT_I2).value, std::to_string(dif & 0x0F)) << name;
            EXPECT_EQ(Extract(static_cast<int>(n), 6, VT_I2).value, std::to_string((dif >> 4) & 3)) << name;
        }
        // The header's access number, for any record number the tag names.
        char access[4];
        std::snprintf(access, sizeof access, "%.2x", frames[0].frame[15]);
        EXPECT_EQ(Extract(12, 21, VT_BSTR).value, access) << name;
        EXPECT_EQ(tag.recordNumber, 0);
        EXPECT_EQ(Extract(12, 21, VT_I2).value, std::to_string(frames[0].frame[15])) << name;
    }
    EXPECT_GT(records, 500);
}

TEST_F(MBusRecordExtractionTest, MissingRecordsAndUnknownFunctions)
{
    IndexAnswers(WalkTelegrams(LongFrame(0x08, 1, 0x72, Bytes("78563412 2D2C 01 07 0A 00 0000 04 13 D2 04 00 00"))),
                 0xFF);
    ExpectSame(Extract(7, 1, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "DR7  N/A (Out of limit)"}, "beyond");
    ExpectSame(Extract(-1, 1, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "DR-1 N/A (Out of limit)"}, "negative");
    ExpectSame(Extract(2, 1, VT_I4), DecodeOutcome{0x04, VT_EMPTY, ""}, "beyond, a number");
    ExpectSame(Extract(1, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "1234"}, "present");
    for (int function : {0, 10, 24, 47, 51})
        ExpectSame(Extract(1, function, VT_BSTR), DecodeOutcome{0x04, VT_EMPTY, ""}, std::to_string(function));
    ExpectSame(Extract(1, 2, VT_I4), DecodeOutcome{0x04, VT_EMPTY, ""}, "unit as a number");
    ExpectSame(Extract(1, 48, VT_I4), DecodeOutcome{0x04, VT_EMPTY, ""}, "scaled form of an Int32");

    // No index entry at all: header Functions read the out-of-limit text of record 0.
    device.telegrams.clear();
    device.recordIndex.clear();
    ExpectSame(Extract(5, 21, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "DR0  N/A (Out of limit)"}, "no entry");
}

TEST_F(MBusRecordExtractionTest, FixedStructureCountersAndTheirLimits)
{
    IndexAnswers(WalkTelegrams(FixedFrame(0x00, "78563412", "00000000")), 0xFF);
    ASSERT_EQ(device.structureFlag, 0);
    ExpectSame(Extract(0, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "12345678"}, "record 0: counter 1");
    ExpectSame(Extract(1, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "12345678"}, "record 1: counter 1");
    ExpectSame(Extract(2, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "0"}, "record 2: counter 2");
    ExpectSame(Extract(3, 1, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "DR3  N/A (Out of limit)"}, "record 3");
    ExpectSame(Extract(3, 1, VT_I4), DecodeOutcome{0x04, VT_EMPTY, ""}, "record 3, a number");
    ExpectSame(Extract(1, 21, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "0a"}, "access number");
    ExpectSame(Extract(1, 7, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "Bcd"}, "data type");
    ExpectSame(Extract(1, 6, VT_BSTR), DecodeOutcome{0xC0, VT_BSTR, "N/A "}, "function field");
    for (int function : {6, 7, 9, 48, 49, 50})
        EXPECT_EQ(Extract(1, function, VT_I2).quality, 0x04) << function;
    // A frame with L below 0x13 holds no counters.
    IndexAnswers(WalkTelegrams(FixedFrame(0x00, "78563412", "00000000", 0x12)), 0xFF);
    EXPECT_EQ(Extract(1, 1, VT_I4).quality, 0x00);
}

struct ShortFixedCase
{
    int function;
    VARTYPE type;
    int lastByte; // frame position of the field's last byte
};

// A fixed-structure answer whose L ends the user data before a field: that field's bytes
// are the checksum and stop byte, which no Function reads as data. With one more data
// byte the same field reads.
TEST_F(MBusRecordExtractionTest, ShortFixedAnswersReadNoFieldBeyondTheirUserData)
{
    const char fullData[] = "78563412 0A 00 9E 40 01000000 02000000";
    const ShortFixedCase cases[] = {
        {16, VT_BSTR, 14}, // header summary: up to the medium
        {17, VT_BSTR, 10}, // identification
        {17, VT_I4, 10},
        {20, VT_I2, 14},   // medium from both medium-and-unit bytes
        {20, VT_BSTR, 14},
        {21, VT_I2, 11},   // access number
        {22, VT_I2, 12},   // status
        {22, VT_BOOL, 12},
        {2, VT_BSTR, 14},  // unit of counter 1
        {7, VT_BSTR, 12},  // data type from the status
    };
    for (const ShortFixedCase& c : cases)
    {
        const std::string label = "Function " + std::to_string(c.function) + " type " + std::to_string(c.type);
        const std::vector<BYTE> data = Bytes(fullData);
        for (int dataBytes : {c.lastByte - 7, c.lastByte - 6})
        {
            const std::vector<BYTE> frame =
                LongFrame(0x08, 5, 0x73, std::vector<BYTE>(data.begin(), data.begin() + dataBytes));
            IndexAnswers(WalkTelegrams(frame), 0x00);
            ASSERT_EQ(device.structureFlag, 0) << label;
            ASSERT_EQ(device.recordIndex.size(), 1u) << label;
            const bool holdsField = dataBytes == c.lastByte - 6;
            EXPECT_EQ(Extract(1, c.function, c.type).quality, holdsField ? 0xC0 : 0x00)
                << label << ", " << dataBytes << " data bytes";
        }
    }
}

// A plain-text unit ends with its last character: the data field follows it.
TEST_F(MBusRecordExtractionTest, PlainTextUnitRecordReadsTheBytesAfterItsText)
{
    IndexAnswers(WalkTelegrams(LongFrame(0x08, 1, 0x72,
                                         Bytes("78563412 2D2C 01 07 0A 00 0000 02 7C 02 43 B0 34 12 04 13 D2 04 00 00"))),
                 0xFF);
    ASSERT_EQ(device.recordIndex.size(), 3u);
    ExpectSame(Extract(1, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "4660"}, "the unit's record");
    ExpectSame(Extract(2, 1, VT_I4), DecodeOutcome{0xC0, VT_I4, "1234"}, "the record after it");
}

TEST_F(MBusRecordExtractionTest, BrokenAnswersReadTheSameWhateverTheUnusedBytesHold)
{
    int files = 0;
    for (const char* kind : {"/error", "/unsupported"})
    {
        const std::string folder = CorpusFolder() + kind;
        for (const std::string& name : FilesWithExtension(folder, ".hex"))
        {
            std::vector<BYTE> stream;
            if (!ReadHexFile(folder + "/" + name, stream))
                continue; // not byte pairs: no answer to replay
            ++files;
            const std::vector<WalkedTelegram> frames = WalkTelegrams(stream);
            std::vector<DecodeOutcome> zeroFilled;
            for (BYTE fill : {0x00, 0xFF})
            {
                IndexAnswers(frames, fill);
                size_t at = 0;
                const int last = static_cast<int>(device.recordIndex.size()) + 1;
                for (int record = 0; record <= last; ++record)
                    for (int function : Functions)
                        for (VARTYPE type : Types)
                        {
                            const DecodeOutcome outcome = Extract(record, function, type);
                            if (fill == 0x00)
                                zeroFilled.push_back(outcome);
                            else if (at < zeroFilled.size())
                                ExpectSame(outcome, zeroFilled[at++], name + " record " + std::to_string(record));
                        }
            }
        }
    }
    EXPECT_GT(files, 0);
}

} // namespace
