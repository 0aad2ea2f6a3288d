/*
 * Table-driven checks of MBusDataFieldDecoder. Each case runs one decoder member through
 * RunDecoder on a fresh VARIANT starting at good quality, then compares the returned quality,
 * delivered VARTYPE and value text. The cases cover single records by DIF data-field code and
 * canonical type, a full code-by-type matrix of which types each code serves, members called by
 * name, the scaled form delivered as double, and fixed-structure counters in frames built by
 * FixedFrame.
 */
#include "DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each run starts at Good, so Good afterwards means the decoder kept it. ConfigError marks a type
// the decoder does not serve, and Bad marks data it could not read.
constexpr WORD Good = 0xC0;
constexpr WORD ConfigError = 0x04;
constexpr WORD Bad = 0x00;

// record is the hex text of DIF, VIF and data. column24 becomes bitNumberOrDateForm, and delivered
// is the expected VARTYPE, VT_EMPTY when no value comes back.
struct DecodeCase
{
    const char* record;
    VARTYPE type;
    int flags;
    int column24;
    WORD quality;
    VARTYPE delivered;
    const char* value;
};

// In the VT_BOOL rows column 34 AND 0x1F is 2, so it reads bit 2 of 0x04 like column 2, while bit
// 9 lies beyond the byte and reads 0. As VT_R4, 0xFFFFFFFF shows as 4294967296 because a float
// cannot hold 4294967295. The date read as VT_I4 is its two bytes 2F 31 as 0x312F = 12591.
const DecodeCase DecodeCases[] = {
    // Int8 0xFF: signed or unsigned by the target, the text by flag 0x01.
    {"01 13 FF", VT_I2, 0, 0, Good, VT_I2, "-1"},
    {"01 13 FF", VT_I4, 0, 0, Good, VT_I4, "-1"},
    {"01 13 FF", VT_I1, 0, 0, Good, VT_I1, "-1"},
    {"01 13 FF", VT_UI1, 0, 0, Good, VT_UI1, "255"},
    {"01 13 FF", VT_UI2, 0, 0, Good, VT_UI2, "255"},
    {"01 13 FF", VT_UI4, 0, 0, Good, VT_UI4, "255"},
    {"01 13 FF", VT_BSTR, 0, 0, Good, VT_BSTR, "-1"},
    {"01 13 FF", VT_BSTR, 0x01, 0, Good, VT_BSTR, "255"},
    {"01 13 FF", VT_R4, 0x01, 0, Good, VT_R4, "255"},
    {"01 13 FF", VT_R8, 0, 0, Good, VT_R8, "-1"},
    // Int8 as VT_BOOL: bit (column 24 AND 0x1F), 1 or 0, inverted by flag 0x10.
    {"01 13 04", VT_BOOL, 0, 2, Good, VT_BOOL, "1"},
    {"01 13 04", VT_BOOL, 0x10, 2, Good, VT_BOOL, "0"},
    {"01 13 04", VT_BOOL, 0, 9, Good, VT_BOOL, "0"},
    {"01 13 04", VT_BOOL, 0x10, 9, Good, VT_BOOL, "1"},
    {"01 13 04", VT_BOOL, 0, 34, Good, VT_BOOL, "1"},
    // Int16, Int24: widened with or without sign.
    {"02 13 FE FF", VT_I2, 0, 0, Good, VT_I2, "-2"},
    {"02 13 FE FF", VT_UI2, 0, 0, Good, VT_UI2, "65534"},
    {"02 13 FE FF", VT_UI4, 0, 0, Good, VT_UI4, "65534"},
    {"03 13 FF FF 7F", VT_I4, 0, 0, Good, VT_I4, "8388607"},
    {"03 13 00 00 80", VT_I4, 0, 0, Good, VT_I4, "-8388608"},
    {"03 13 00 00 80", VT_UI4, 0, 0, Good, VT_UI4, "8388608"},
    {"04 13 FF FF FF FF", VT_UI4, 0, 0, Good, VT_UI4, "4294967295"},
    {"04 13 FF FF FF FF", VT_R4, 0x01, 0, Good, VT_R4, "4294967296"},
    // Int48 and Int64 with the top bit set.
    {"06 13 00 00 00 00 00 80", VT_I8, 0, 0, Good, VT_I8, "-140737488355328"},
    {"06 13 00 00 00 00 00 80", VT_UI8, 0, 0, Good, VT_UI8, "140737488355328"},
    {"07 13 FF FF FF FF FF FF FF FF", VT_UI8, 0, 0, Good, VT_UI8, "18446744073709551615"},
    {"07 13 FF FF FF FF FF FF FF FF", VT_I8, 0, 0, Good, VT_I8, "-1"},
    // Real32: VT_R4 its bits, VT_R8 the float itself (not its two-decimal text).
    {"05 13 CD CC 8C 3F", VT_R4, 0, 0, Good, VT_R4, "1.1"},
    {"05 13 CD CC 8C 3F", VT_R8, 0, 0, Good, VT_R8, "1.100000023841858"},
    {"05 13 CD CC 8C 3F", VT_BSTR, 0, 0, Good, VT_BSTR, "1.10"},
    {"05 13 CD CC 8C 3F", VT_I4, 0, 0, ConfigError, VT_EMPTY, ""},
    // BCD through its text; a top nibble F is the sign.
    {"0A 13 34 12", VT_I4, 0, 0, Good, VT_I4, "1234"},
    {"0A 13 34 12", VT_BSTR, 0, 0, Good, VT_BSTR, "1234"},
    {"0A 13 34 F2", VT_I4, 0, 0, Good, VT_I4, "-234"},
    {"0A 13 34 F2", VT_I2, 0, 0, Good, VT_I2, "-234"},
    {"0B 13 02 00 F0", VT_BSTR, 0, 0, Good, VT_BSTR, "-2"},
    {"0B 13 02 00 F0", VT_R8, 0, 0, Good, VT_R8, "-2"},
    {"0B 13 02 00 F0", VT_R4, 0, 0, Good, VT_R4, "-2"},
    {"09 13 42", VT_UI1, 0, 0, Good, VT_UI1, "42"},
    {"09 13 99", VT_I1, 0, 0, Good, VT_I1, "99"},
    {"0C 13 99 99 99 99", VT_I4, 0, 0, Good, VT_I4, "99999999"},
    {"0E 13 56 34 12 00 00 00", VT_I8, 0, 0, Good, VT_I8, "123456"},
    {"0E 13 99 99 99 99 99 F9", VT_I8, 0, 0, Good, VT_I8, "-99999999999"},
    {"0E 13 99 99 99 99 99 99", VT_UI8, 0, 0, Good, VT_UI8, "999999999999"},
    {"0E 13 56 34 12 00 00 00", VT_R8, 0, 0, Good, VT_R8, "123456"},
    // A negative BCD number for an unsigned type, and invalid digits, give no value.
    {"0A 13 34 F2", VT_UI4, 0, 0, Bad, VT_EMPTY, ""},
    {"09 13 F9", VT_UI1, 0, 0, Bad, VT_EMPTY, ""},
    {"0E 13 01 00 00 00 00 F0", VT_UI8, 0, 0, Bad, VT_EMPTY, ""},
    {"0E 13 0A 00 00 00 00 00", VT_I8, 0, 0, Bad, VT_EMPTY, ""},
    // No data: empty with good quality, the text N/A.
    {"00 13", VT_I4, 0, 0, Good, VT_EMPTY, ""},
    {"00 13", VT_BSTR, 0, 0, Good, VT_BSTR, "N/A (0x00)"},
    {"08 13", VT_BSTR, 0, 0, Good, VT_BSTR, "N/A (0x08)"},
    {"0D 78 03 43 42 41", VT_BSTR, 0, 0, Good, VT_BSTR, "ABC"},
    {"0F 01 02 03", VT_BSTR, 0, 0, Good, VT_BSTR, "N/A (0x0F)"},
    // A date read as a number takes its leading number.
    {"02 6C 2F 31", VT_R8, 0, 0, Good, VT_R8, "15.01"},
    {"02 6C 2F 31", VT_I4, 0, 0, Good, VT_I4, "12591"},
    // Types no decoder serves.
    {"01 13 05", VT_DATE, 0, 0, ConfigError, VT_EMPTY, ""},
    {"01 13 05", VT_CY, 0, 0, ConfigError, VT_EMPTY, ""},
    // Records too short for their data field.
    {"04 13 01 02", VT_I4, 0, 0, Bad, VT_EMPTY, ""},
    {"04 13 01 02", VT_BSTR, 0, 0, Bad, VT_EMPTY, ""},
    {"0C 13 12", VT_I4, 0, 0, Bad, VT_EMPTY, ""},
    {"02 6C 01", VT_BSTR, 0, 0, Bad, VT_EMPTY, ""},
    {"81 80 80 80", VT_I4, 0, 0, Bad, VT_EMPTY, ""},
    {"", VT_I4, 0, 0, Bad, VT_EMPTY, ""},
};

// Every row goes through DecodeRecord, so DecodeRecordValue picks the decoder from the data-field
// code. The label shows the record and the numeric VARTYPE so that a failing row can be found.
TEST(MBusDataFieldDecoder, ValueByDataFieldCodeAndCanonicalType)
{
    for (const DecodeCase& c : DecodeCases) {
        DecodeOutcome outcome = DecodeRecord(SettingsOf(c.type, c.flags, c.column24), c.record);
        std::string label = std::string(c.record) + " as " + std::to_string(c.type);
        EXPECT_EQ(outcome.quality, c.quality) << label;
        EXPECT_EQ(outcome.type, c.delivered) << label;
        EXPECT_EQ(outcome.value, c.value) << label;
    }
}

// One well-formed record per DIF data-field code, and per code what each canonical
// type gives: 'v' that type, 'e' VT_EMPTY with good quality, '4' a configuration error.
struct MatrixRow
{
    const char* record;
    const char* served;
};

// The column order matches the characters of each served string in Matrix; VT_DATE is not part of
// the matrix.
constexpr VARTYPE MatrixTypes[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL,
                                   VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8};

// The row index equals the data-field code. For example, code 2 ("vvvvv444vv44") gives I2, I4, R4,
// R8, BSTR, UI2 and UI4, while BOOL, I1, UI1, I8 and UI8 are configuration errors.
const MatrixRow Matrix[16] = {
    //                                   I2 I4 R4 R8 BS BO I1 U1 U2 U4 I8 U8
    {"00 13",                           "eeeeveeeeeee"},
    {"01 13 05",                        "vvvvvvvvvv44"},
    {"02 13 05 00",                     "vvvvv444vv44"},
    {"03 13 05 00 00",                  "4vvvv4444v44"},
    {"04 13 05 00 00 00",               "4vvvv4444v44"},
    {"05 13 00 00 48 41",               "44vvv4444444"},
    {"06 13 05 00 00 00 00 00",         "444vv44444vv"},
    {"07 13 05 00 00 00 00 00 00 00",   "444vv44444vv"},
    {"08 13",                           "4444v4444444"},
    {"09 13 05",                        "vvvvv4vvvv44"},
    {"0A 13 05 00",                     "vvvvv444vv44"},
    {"0B 13 05 00 00",                  "4vvvv4444v44"},
    {"0C 13 05 00 00 00",               "4vvvv4444v44"},
    {"0D 78 01 41",                     "4444v4444444"},
    {"0E 13 05 00 00 00 00 00",         "444vv44444vv"},
    {"0F 01 02",                        "4444v4444444"},
};

TEST(MBusDataFieldDecoder, CanonicalTypesEachDecoderServes)
{
    // Settings carry no flags here. 'e' and '4' both expect VT_EMPTY and differ only in quality:
    // Good for 'e', ConfigError for '4'.
    for (int code = 0; code < 16; ++code) {
        for (int column = 0; column < 12; ++column) {
            VARTYPE type = MatrixTypes[column];
            DecodeOutcome outcome = DecodeRecord(SettingsOf(type), Matrix[code].record);
            char expected = Matrix[code].served[column];
            std::string label = "code " + std::to_string(code) + " type " + std::to_string(type);
            EXPECT_EQ(outcome.quality, expected == '4' ? ConfigError : Good) << label;
            EXPECT_EQ(outcome.type, expected == 'v' ? type : VARTYPE{VT_EMPTY}) << label;
        }
    }
}

TEST(MBusDataFieldDecoder, NamedDecoderReadsItsOwnFieldSize)
{
    // The members are chosen by the caller: each reads its own data-field size.
    std::vector<BYTE> record = HexBytes("02 13 34 12");
    // DecodeInt16 reads 34 12 little-endian as 0x1234 = 4660. DecodeInt32 and DecodeReal32 need
    // four data bytes but find two, so they give Bad whatever the DIF says.
    EXPECT_EQ(RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeInt16, record).value, "4660");
    EXPECT_EQ(RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeInt8, record).value, "18");
    EXPECT_EQ(RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeInt32, record).quality, Bad);
    EXPECT_EQ(RunDecoder(SettingsOf(VT_R8), &MBusDataFieldDecoder::DecodeReal32, record).quality, Bad);
}

struct ScaledCase
{
    const char* record;
    VARTYPE type;
    double gain;
    WORD quality;
    const char* value;
};

// The cases expect the raw number delivered as a double, so gain 0.01 still yields 123456. Only
// VT_I4 and VT_UI4 are accepted, with an active gain (1.0 is a configuration error) and codes 6, 7
// and 14 (an Int32 record is a configuration error). An Int64 of all FF bytes gives -1 even for
// VT_UI4, and a BCD sign nibble F gives -123456.
const ScaledCase ScaledCases[] = {
    {"06 13 40 E2 01 00 00 00", VT_I4, 0.01, Good, "123456"},
    {"07 13 FF FF FF FF FF FF FF FF", VT_UI4, 0.01, Good, "-1"},
    {"0E 13 56 34 12 00 00 00", VT_I4, 0.01, Good, "123456"},
    {"0E 13 56 34 12 00 00 F0", VT_UI4, 0.01, Good, "-123456"},
    {"0E 13 56 34 1A 00 00 00", VT_I4, 0.01, Bad, ""},
    {"0E 13 56 34 12 00 00", VT_I4, 0.01, Bad, ""},
    {"06 13 40 E2 01 00 00 00", VT_R8, 0.01, ConfigError, ""},
    {"06 13 40 E2 01 00 00 00", VT_I8, 0.01, ConfigError, ""},
    {"06 13 40 E2 01 00 00 00", VT_I4, 1.0, ConfigError, ""},
    {"04 13 40 E2 01 00", VT_I4, 0.01, ConfigError, ""},
};

// The delivered type is VT_R8 only when the quality is Good; any other outcome leaves the VARIANT
// empty.
TEST(MBusDataFieldDecoder, ScaledFormsDeliverTheValueAsDouble)
{
    for (const ScaledCase& c : ScaledCases) {
        MBusDecodeSettings settings = SettingsOf(c.type);
        settings.gain = c.gain;
        DecodeOutcome outcome =
            RunDecoder(settings, &MBusDataFieldDecoder::DecodeScaledRecordValue, HexBytes(c.record));
        EXPECT_EQ(outcome.quality, c.quality) << c.record;
        EXPECT_EQ(outcome.type, c.quality == Good ? VT_R8 : VT_EMPTY) << c.record;
        EXPECT_EQ(outcome.value, c.value) << c.record;
    }
}

// status goes into the frame's status byte and the second counter is zeros. In these cases status
// 0x01 reads the counter as binary (FF FF FF FF is 4294967295) and 0x00 reads it as BCD (00 10 00
// 00 is 1000, not 4096).
struct FixedCase
{
    BYTE status;
    const char* counter1;
    VARTYPE type;
    int flags;
    WORD quality;
    const char* value;
};

// With flag 0x01 an all-FF counter cannot become VT_I4 and gives Bad, while without the flag it
// reads as -1. Flag 0x02 with VT_BSTR gives all eight BCD digits, "00001000". VT_I2 and VT_I8 are
// configuration errors.
const FixedCase FixedCases[] = {
    {0x01, "FF FF FF FF", VT_BSTR, 0x01, Good, "4294967295"},
    {0x01, "FF FF FF FF", VT_UI4, 0x01, Good, "4294967295"},
    {0x01, "FF FF FF FF", VT_UI4, 0, Good, "4294967295"},
    {0x01, "FF FF FF FF", VT_I4, 0x01, Bad, ""},
    {0x01, "FF FF FF FF", VT_I4, 0, Good, "-1"},
    {0x01, "FF FF FF FF", VT_R8, 0x01, Good, "4294967295"},
    {0x01, "FF FF FF 7F", VT_I4, 0x01, Good, "2147483647"},
    {0x00, "00 10 00 00", VT_I4, 0, Good, "1000"},
    {0x00, "00 10 00 00", VT_R4, 0, Good, "1000"},
    {0x00, "00 10 00 00", VT_BSTR, 0x02, Good, "00001000"},
    {0x00, "34 12 00 F0", VT_I4, 0, Good, "-1234"},
    {0x00, "34 12 00 F0", VT_UI4, 0, Bad, ""},
    {0x00, "34 12 0C 00", VT_I4, 0, Bad, ""},
    {0x00, "34 12 0C 00", VT_BSTR, 0, Bad, ""},
    {0x00, "00 10 00 00", VT_I2, 0, ConfigError, ""},
    {0x00, "00 10 00 00", VT_I8, 0, ConfigError, ""},
};

TEST(MBusDataFieldDecoder, FixedCounterByCanonicalType)
{
    for (const FixedCase& c : FixedCases) {
        DecodeOutcome outcome = RunDecoder(SettingsOf(c.type, c.flags), &MBusDataFieldDecoder::DecodeFixedCounter,
                                           FixedFrame(c.status, c.counter1, "00 00 00 00"));
        std::string label = std::string(c.counter1) + " as " + std::to_string(c.type);
        EXPECT_EQ(outcome.quality, c.quality) << label;
        EXPECT_EQ(outcome.type, c.quality == Good ? c.type : VARTYPE{VT_EMPTY}) << label;
        EXPECT_EQ(outcome.value, c.value) << label;
    }
}

TEST(MBusDataFieldDecoder, FixedFrameWithoutBothCountersGivesBadQuality)
{
    // An L field of 0x12 is one less than the 19 bytes the frame carries.
    std::vector<BYTE> shortL = FixedFrame(0x00, "01 00 00 00", "02 00 00 00", 0x12);
    EXPECT_EQ(RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeFixedCounter, shortL).quality, Bad);
    // Keeping 22 bytes leaves the 4 header bytes, 15 bytes through the first counter, and only 3
    // of the second counter's 4 bytes, so the second counter is incomplete.
    std::vector<BYTE> cut = FixedFrame(0x00, "01 00 00 00", "02 00 00 00");
    cut.resize(22);
    EXPECT_EQ(RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeFixedCounter, cut).quality, Bad);
}

}
