/*
 * Table-driven tests of the text that a record's value turns into. Each case gives a record as
 * hex, decode flags and a column-24 setting, together with the text and validity it should
 * produce. SettingsOf builds the decode settings, HexBytes and RecordOf turn the hex into a
 * record, and MBusValueTexts renders it. DecodeValueToStr handles variable records, and
 * FormatFixedCounter handles the counters of a fixed-structure frame built by FixedFrame. A last
 * test checks the BCD reader and TrimLeadingZeros on their own.
 */
#include "DecodeTestSupport.h"

#include "mbus/decoding/MBusBcdReader.h"
#include "mbus/decoding/MBusValueTexts.h"

#include <gtest/gtest.h>

namespace
{

// One decoding case, whose flags and column24 go to SettingsOf unchanged. In the cases, flag 0x01
// shows binary values unsigned and 0x02 keeps BCD leading zeros. Column24 bit 0 gives month-first
// dates with a four-digit year.
struct ValueTextCase
{
    const char* record;
    int flags;
    int column24;
    const char* text;
    bool valid;
};

// Records are DIF, VIF (0x13 volume, 0x6C date, 0x6D date and time, 0x78 fabrication
// number, 0x7C plain-text unit) and data field, least significant byte first.
const ValueTextCase ValueTextCases[] = {
    {"01 13 FF", 0, 0, "-1", true},
    {"01 13 FF", 0x01, 0, "255", true},
    {"02 13 FE FF", 0, 0, "-2", true},
    {"02 13 FE FF", 0x01, 0, "65534", true},
    {"03 13 00 00 80", 0, 0, "-8388608", true},
    {"04 13 FF FF FF FF", 0x01, 0, "4294967295", true},
    {"06 13 FF FF FF FF FF FF", 0, 0, "-1", true},
    {"06 13 FF FF FF FF FF FF", 0x01, 0, "281474976710655", true},
    {"07 13 FF FF FF FF FF FF FF FF", 0x01, 0, "18446744073709551615", true},
    {"07 13 00 00 00 00 00 00 00 80", 0, 0, "-9223372036854775808", true},
    {"05 13 00 00 48 41", 0, 0, "12.50", true},
    {"05 13 00 00 48 C1", 0, 0, "-12.50", true},
    // BCD: trimmed unless flag 0x02; a top nibble F is the minus sign.
    {"0C 13 78 56 34 12", 0, 0, "12345678", true},
    {"0C 13 01 00 00 00", 0, 0, "1", true},
    {"0C 13 01 00 00 00", 0x02, 0, "00000001", true},
    {"0C 13 00 00 00 00", 0, 0, "0", true},
    {"0A 13 12 F0", 0, 0, "-12", true},
    {"0A 13 12 F0", 0x02, 0, "-012", true},
    {"0A 13 34 F2", 0, 0, "-234", true},
    {"0B 13 02 00 F0", 0, 0, "-2", true},
    {"0A 13 00 F0", 0, 0, "0", true},
    {"0E 13 56 34 12 00 00 00", 0, 0, "123456", true},
    // Any other nibble above 9 makes the number invalid (shown as "0" for its byte).
    {"0A 13 1A 00", 0, 0, "0", false},
    {"0A 13 12 FA", 0, 0, "12", false},
    {"09 13 E0", 0, 0, "0", false},
    // Dates and times, day first or (column 24 bit 0) month first.
    {"02 6C 2F 31", 0, 0, "15.01.25", true},
    {"02 6C 2F 31", 0, 1, "01/15/2025", true},
    {"02 EC 00 2F 31", 0, 0, "15.01.25", true},
    {"04 6D 05 08 AF 01", 0, 0, "15.01.05 08:05", true},
    {"04 6D 05 08 AF 01", 0, 1, "01/15/2005 08:05:00", true},
    {"06 6D 00 00 00 00 00 00", 0, 0, "00.00.2000 00:00:00", true},
    {"06 6D 1E 2D 0C 2F 31 00", 0, 1, "01/15/2025 12:45:30", true},
    {"03 6D 1E 2D 0C", 0, 0, "12:45:30", true},
    {"04 13 05 08 AF 01", 0, 0, "28248069", true},
    // Words of the codes without a value.
    {"00 13", 0, 0, "N/A (0x00)", true},
    {"08 13", 0, 0, "N/A (0x08)", true},
    {"0F 01 02", 0, 0, "N/A (0x0F)", true},
    {"1F", 0, 0, "N/A (0x1F)", true},
    {"2F", 0, 0, "", true},
    {"7F", 0, 0, "N/A Special", true},
    // Variable length: the characters are sent last one first.
    {"0D 78 03 43 42 41", 0, 0, "ABC", true},
    {"0D 78 00", 0, 0, "", true},
    {"0D 78 C3 01 02 03", 0, 0, "N/A (0x0D)", true},
    {"0D 7C 02 41 42 03 43 42 41", 0, 0, "ABC", true},
    {"0D FD 8B 7C 01 41 02 42 41", 0, 0, "AB", true},
    {"0D 78 05 43 42", 0, 0, "BC", true},
    {"0D 7C 09 41", 0, 0, "", true},
    // Records too short for their data field give no value.
    {"04 13 01 02", 0, 0, "", false},
    {"02 6C 01", 0, 0, "", false},
    {"0E 13 56 34 12 00 00", 0, 0, "", false},
    {"84 80 80", 0, 0, "", false},
    {"0C", 0, 0, "", false},
};

// Each case runs through a fresh decoder. Worked date case: the data "2F 31" is 0x312F. That gives
// day 0x0F = 15 and month 1. The year is 1 from the top three bits of the first byte plus 3 * 8
// from the top nibble of the second, so 25, and the text is "15.01.25".
TEST(MBusValueTexts, RecordTextByDataFieldCodeAndVif)
{
    // BCD example "0A 13 12 F0": the two bytes read as F012. The top nibble F is the minus sign
    // and 012 are the digits, so the text is "-12", or "-012" with flag 0x02.
    for (const ValueTextCase& c : ValueTextCases) {
        MBusDecodeSettings settings = SettingsOf(VT_BSTR, c.flags, c.column24);
        std::vector<BYTE> bytes = HexBytes(c.record);
        MBusValueText text = MBusValueTexts(settings).DecodeValueToStr(RecordOf(bytes));
        // All cases run in one test, so the record hex and the flags in the message tell which
        // case failed.
        EXPECT_EQ(text.text, c.text) << c.record << " flags " << c.flags;
        EXPECT_EQ(text.valid, c.valid) << c.record;
    }
}

// The record number picks the counter that FormatFixedCounter shows. In the cases, 0, 1 and 3 give
// the first counter and 2 gives the second. Status 0x01 makes the counters binary and 0x00 makes
// them BCD.
struct FixedCounterCase
{
    BYTE status;
    const char* counter1;
    const char* counter2;
    int recordNumber;
    int flags;
    const char* text;
    bool valid;
};

// Example "00 10 00 00": read least significant byte first, this is BCD 00001000, trimmed to
// "1000". In "34 12 0C 00" the nibble C is no sign, so the digits still show as "1234" but the
// value is invalid.
const FixedCounterCase FixedCounterCases[] = {
    {0x01, "FF FF FF FF", "00 00 00 00", 1, 0, "-1", true},
    {0x01, "FF FF FF FF", "00 00 00 00", 1, 0x01, "4294967295", true},
    {0x00, "00 10 00 00", "00 00 00 00", 0, 0, "1000", true},
    {0x00, "00 10 00 00", "00 00 00 00", 0, 0x02, "00001000", true},
    {0x00, "00 10 00 00", "35 01 00 00", 2, 0, "135", true},
    {0x00, "00 10 00 00", "35 01 00 00", 3, 0, "1000", true},
    {0x00, "34 12 00 F0", "00 00 00 00", 1, 0, "-1234", true},
    {0x00, "34 12 0C 00", "00 00 00 00", 1, 0, "1234", false},
};

TEST(MBusValueTexts, FixedCounterText)
{
    for (const FixedCounterCase& c : FixedCounterCases) {
        MBusDecodeSettings settings = SettingsOf(VT_BSTR, c.flags);
        settings.recordNumber = c.recordNumber;
        std::vector<BYTE> frame = FixedFrame(c.status, c.counter1, c.counter2);
        MBusValueText text = MBusValueTexts(settings).FormatFixedCounter(RecordOf(frame));
        EXPECT_EQ(text.text, c.text) << c.counter1 << " record " << c.recordNumber;
        EXPECT_EQ(text.valid, c.valid) << c.counter1;
    }
}

// Both frames are shorter than their counters need. The first is built with an extra 0x12 passed
// to FixedFrame, and the second is cut to one byte under MinLength.
TEST(MBusValueTexts, FixedFrameTooShortForItsCountersHasNoText)
{
    MBusDecodeSettings settings = SettingsOf(VT_BSTR);
    std::vector<BYTE> frame = FixedFrame(0x00, "01 00 00 00", "02 00 00 00", 0x12);
    EXPECT_FALSE(MBusValueTexts(settings).FormatFixedCounter(RecordOf(frame)).valid);
    frame = FixedFrame(0x00, "01 00 00 00", "02 00 00 00");
    frame.resize(MBusFixedFrame::MinLength - 1);
    EXPECT_FALSE(MBusValueTexts(settings).FormatFixedCounter(RecordOf(frame)).valid);
}

// A top nibble F counts as a sign only for ReadSigned, so ReadUnsigned rejects "34 F2". Sixteen
// nines, the most that eight BCD bytes hold, still fit the 64-bit magnitude.
TEST(MBusBcdReader, SignOnlyWhereAllowed)
{
    std::vector<BYTE> bytes = HexBytes("34 F2");
    MBusBcdNumber signedNumber = MBusBcdReader::ReadSigned(bytes.data(), 2);
    EXPECT_TRUE(signedNumber.valid);
    EXPECT_EQ(signedNumber.Value(), -234);
    EXPECT_FALSE(MBusBcdReader::ReadUnsigned(bytes.data(), 2).valid);
    bytes = HexBytes("99 99 99 99 99 99 99 99");
    EXPECT_EQ(MBusBcdReader::ReadUnsigned(bytes.data(), 8).magnitude, 9999999999999999ULL);
    EXPECT_FALSE(MBusBcdReader::ReadSigned(bytes.data(), 9).valid);
    // Trimming keeps one zero of an all-zero string and leaves an empty string empty.
    EXPECT_EQ(TrimLeadingZeros("000"), "0");
    EXPECT_EQ(TrimLeadingZeros("0120"), "120");
    EXPECT_EQ(TrimLeadingZeros(""), "");
}

}
