// The record attributes, header fields, summaries and full-description lines of both
// data structures, as tables of Function x canonical type.
#include "DeviceTextFixture.h"

#include "tests/mbus/decoding/DecodeTestSupport.h"
#include "tests/mbus/decoding/GuardedPage.h"

#include <gtest/gtest.h>

namespace
{
constexpr WORD Good = 0xC0;
constexpr WORD ConfigError = 0x04;
constexpr WORD Bad = 0x00;

// Identification 12345678, ABB, version 0x20, medium 0x07, access 0x1A, status 0x08,
// signature 0x3412 (bytes 12 34).
const char Header[] = "78 56 34 12 42 04 20 07 1A 08 12 34";

struct Tag
{
    VARTYPE type;
    int recordNumber = 1;
    int flags = 0;
    int column24 = 0;
    int offset = 0;
};

struct Outcome
{
    WORD quality;
    VARTYPE type;
    std::string value;
};

Outcome ReadAttribute(const CDeviceTextFixture& fixture, int function, const Tag& tag, const std::vector<BYTE>& record,
                      const std::vector<BYTE>& header, bool fixed, int specialRecord = 0)
{
    MBusAttributeSource source;
    source.tag = SettingsOf(tag.type, tag.flags, tag.column24);
    source.tag.recordNumber = tag.recordNumber;
    source.byteOffset = tag.offset;
    source.record = RecordOf(record);
    source.header = RecordOf(header);
    source.fixedStructure = fixed;
    source.marksSpecialRecords = specialRecord >= 0;
    source.specialRecordNumber = specialRecord < 0 ? 0 : specialRecord;
    source.textFolder = fixture.Folder();
    CComVariant value;
    WORD quality = Good;
    MBusAttributeFunctions(source).Read(function, value, quality);
    return {quality, V_VT(&value), VariantValueText(value)};
}

struct Case
{
    int function;
    Tag tag;
    const char* record;
    WORD quality;
    VARTYPE type;
    const char* value;
};

void RunCases(const Case* begin, const Case* end, const char* header, bool fixed)
{
    CDeviceTextFixture fixture;
    const std::vector<BYTE> headerBytes = HexBytes(header);
    for (const Case* c = begin; c != end; ++c)
    {
        const std::vector<BYTE> record = fixed ? headerBytes : HexBytes(c->record);
        const Outcome outcome = ReadAttribute(fixture, c->function, c->tag, record, headerBytes, fixed);
        const std::string where = "Function " + std::to_string(c->function) + " type " + std::to_string(c->tag.type) +
                                  " record " + (c->record ? c->record : "");
        EXPECT_EQ(outcome.quality, c->quality) << where;
        EXPECT_EQ(outcome.type, c->type) << where;
        EXPECT_EQ(outcome.value, c->value) << where;
    }
}

TEST(MBusAttributeFunctions, VariableStructureByFunctionAndType)
{
    // Storage 3, tariff 2, sub-unit 1: DIF 0xC4 (storage bit), DIFE 0x61 (sub-unit, tariff 2, storage 1).
    const char* r = "C4 61 13 D2 04 00 00";
    const Case cases[] = {
        {2, {VT_BSTR}, r, Good, VT_BSTR, "Volume (m m^3)"},
        {2, {VT_BSTR, 1, 0x04}, r, Good, VT_BSTR, "VIF13 "},
        {2, {VT_I4}, r, ConfigError, VT_EMPTY, ""},
        {3, {VT_I2}, r, Good, VT_I2, "1"},
        {3, {VT_BSTR}, r, Good, VT_BSTR, "1"},
        {3, {VT_I4}, r, ConfigError, VT_EMPTY, ""},
        {4, {VT_I4}, r, Good, VT_I4, "2"},
        {4, {VT_BSTR}, r, Good, VT_BSTR, "2"},
        {4, {VT_I2}, r, ConfigError, VT_EMPTY, ""},
        {5, {VT_I4}, r, Good, VT_I4, "3"},
        {5, {VT_BSTR}, r, Good, VT_BSTR, "3"},
        {5, {VT_R8}, r, ConfigError, VT_EMPTY, ""},
        {16, {VT_BSTR}, r, Good, VT_BSTR, "12345678 ABB 20 Water 1a 08 1234 "},
        {16, {VT_I4}, r, ConfigError, VT_EMPTY, ""},
        {17, {VT_BSTR}, r, Good, VT_BSTR, "12345678"},
        {17, {VT_I4}, r, Good, VT_I4, "12345678"},
        {17, {VT_I2}, r, ConfigError, VT_EMPTY, ""},
        {18, {VT_BSTR}, r, Good, VT_BSTR, "ABB"},
        {18, {VT_I2}, r, Good, VT_I2, "1090"},
        {19, {VT_BSTR}, r, Good, VT_BSTR, "20"},
        {19, {VT_I2}, r, Good, VT_I2, "32"},
        {20, {VT_BSTR}, r, Good, VT_BSTR, "Water"},
        {20, {VT_I2}, r, Good, VT_I2, "7"},
        {22, {VT_BSTR}, r, Good, VT_BSTR, "08"},
        {22, {VT_I2}, r, Good, VT_I2, "8"},
        {22, {VT_BOOL, 1, 0, 3}, r, Good, VT_BOOL, "1"},
        {22, {VT_BOOL, 1, 0, 2}, r, Good, VT_BOOL, "0"},
        {22, {VT_BOOL, 1, 0, 35}, r, Good, VT_BOOL, "1"}, // 35 modulo 32
        {22, {VT_BOOL, 1, 0, 8}, r, Good, VT_BOOL, "0"},
        {22, {VT_I4}, r, ConfigError, VT_EMPTY, ""},
        {23, {VT_BSTR}, r, Good, VT_BSTR, "3412"},
        {23, {VT_I2}, r, Good, VT_I2, "13330"},
        {23, {VT_UI2}, r, ConfigError, VT_EMPTY, ""},
        // Function 9: raw bytes of the record.
        {9, {VT_UI2, 1, 0, 0, 2}, "04 13 34 12 00 00", Good, VT_UI2, "4660"},
        {9, {VT_UI2, 1, 0x08, 0, 2}, "04 13 34 12 00 00", Good, VT_UI4, "1234"},
        {9, {VT_UI1, 1, 0x08, 0, 2}, "04 13 34 12 00 00", Good, VT_UI4, "34"},
        {9, {VT_UI4, 1, 0x08, 0, 2}, "04 13 34 12 00 00", Good, VT_UI4, "1234"},
        {9, {VT_UI4, 1, 0x08, 0, 2}, "04 13 34 1A 00 00", Bad, VT_EMPTY, ""},  // nibble above 9
        {9, {VT_UI1, 1, 0x08, 0, 2}, "04 13 F4 12 00 00", Bad, VT_EMPTY, ""},  // F is no sign here
        {9, {VT_I1, 1, 0, 0, 2}, "04 13 FE 12", Good, VT_I1, "-2"},
        {9, {VT_I2, 1, 0, 0, 2}, "04 13 FE FF", Good, VT_I2, "-2"},
        {9, {VT_I4, 1, 0, 0, 1}, "04 13 FE FF FF FF", Good, VT_I4, "-493"},
        {9, {VT_UI4, 1, 0, 0, 2}, "04 13 FE FF FF FF", Good, VT_UI4, "4294967294"},
        {9, {VT_BOOL, 1, 0, 3, 2}, "04 13 08 00", Good, VT_BOOL, "1"},
        {9, {VT_BOOL, 1, 0, 3, 2}, "04 13 07 00", Good, VT_BOOL, "0"},
        {9, {VT_BOOL, 1, 0, 8, 2}, "04 13 08 00", Bad, VT_EMPTY, ""},
        {9, {VT_BSTR, 1, 0, 3, 0}, "0A FF 01 02", Good, VT_BSTR, "0AFF01"},
        {9, {VT_BSTR, 1, 0, 0, 0}, "0A FF 01 02", Good, VT_BSTR, ""},
        {9, {VT_BSTR, 1, 0x08, 3, 1}, "0A 00 10 00", Good, VT_BSTR, "1000"},
        {9, {VT_BSTR, 1, 0x0A, 3, 1}, "0A 00 10 00", Good, VT_BSTR, "001000"},
        {9, {VT_BSTR, 1, 0x08, 2, 1}, "0A 1A 10 00", Good, VT_BSTR, "100"}, // the text keeps "0"
        {9, {VT_BSTR, 1, 0x08, 5, 0}, "0A 00 10 00 00 00", ConfigError, VT_EMPTY, ""},
        {9, {VT_R8, 1, 0, 0, 0}, "0A 00 10 00", ConfigError, VT_EMPTY, ""},
        // Past the record, a negative offset, a huge count: quality 0.
        {9, {VT_UI4, 1, 0, 0, 1}, "04 13 00 00", Bad, VT_EMPTY, ""},
        {9, {VT_UI1, 1, 0, 0, -1}, "04 13 00 00", Bad, VT_EMPTY, ""},
        {9, {VT_BSTR, 1, 0, 0xFFFF, 1}, "04 13 00 00", Bad, VT_EMPTY, ""},
        {9, {VT_UI1, 1, 0, 0, 0x7FFFFFFF}, "04 13 00 00", Bad, VT_EMPTY, ""},
        {9, {VT_BSTR, 1, 0, 4, 0x7FFFFFFE}, "04 13 00 00", Bad, VT_EMPTY, ""},
    };
    RunCases(std::begin(cases), std::end(cases), Header, false);
}

TEST(MBusAttributeFunctions, HeaderEdgeCases)
{
    const char* r = "04 13 00 00 00 00";
    // Manufacturer 0 gives an empty text; an invalid identification is "0" per byte as
    // text and no number.
    const Case zeroMaker[] = {{18, {VT_BSTR}, r, Good, VT_BSTR, ""}};
    RunCases(std::begin(zeroMaker), std::end(zeroMaker), "78 56 34 12 00 00 20 07 1A 08 12 34", false);
    const Case badIdent[] = {
        {17, {VT_BSTR}, r, Good, VT_BSTR, "1205678"}, // the byte 0x3A shows as "0"
        {17, {VT_I4}, r, Bad, VT_EMPTY, ""},
    };
    RunCases(std::begin(badIdent), std::end(badIdent), "78 56 3A 12 42 04 20 07 1A 08 12 34", false);
    // A header cut short: every header Function reads quality 0.
    const Case cut[] = {
        {16, {VT_BSTR}, r, Bad, VT_EMPTY, ""}, {17, {VT_I4}, r, Good, VT_I4, "12345678"},
        {18, {VT_I2}, r, Good, VT_I2, "1090"}, {19, {VT_I2}, r, Good, VT_I2, "32"},
        {20, {VT_I2}, r, Bad, VT_EMPTY, ""},   {22, {VT_BSTR}, r, Bad, VT_EMPTY, ""},
        {23, {VT_I2}, r, Bad, VT_EMPTY, ""},
    };
    RunCases(std::begin(cut), std::end(cut), "78 56 34 12 42 04 20", false);
}

// Identification 12345678, access 0x1A, status 0x00 (BCD counters), medium/unit bytes
// 0xCE (medium bits 11, unit 0x0E) and 0x40 (medium bit 01, unit 0), counters 1000 and 25.
const char FixedFrameBcd[] = "68 13 13 68 08 05 73 78 56 34 12 1A 00 CE 40 00 10 00 00 25 00 00 00 99 16";
const char FixedFrameBinary[] = "68 13 13 68 08 05 73 78 56 34 12 1A 01 CE 40 FF FF FF FF 02 00 00 00 99 16";

TEST(MBusAttributeFunctions, FixedStructureByFunctionAndType)
{
    const Case cases[] = {
        {2, {VT_BSTR, 1}, nullptr, Good, VT_BSTR, "Energy kWh fixed"},
        {2, {VT_BSTR, 2}, nullptr, Good, VT_BSTR, "No unit"},
        {2, {VT_BSTR, 0}, nullptr, Good, VT_BSTR, "No unit"}, // record 0: key 00
        {2, {VT_BSTR, 1, 0x04}, nullptr, Good, VT_BSTR, "VIF_FIXED0e "},
        {2, {VT_I4, 1}, nullptr, ConfigError, VT_EMPTY, ""},
        {3, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {3, {VT_I2}, nullptr, ConfigError, VT_EMPTY, ""},
        {4, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {4, {VT_I4}, nullptr, ConfigError, VT_EMPTY, ""},
        {5, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {5, {VT_I4}, nullptr, ConfigError, VT_EMPTY, ""},
        {9, {VT_UI1}, nullptr, ConfigError, VT_EMPTY, ""},
        {16, {VT_BSTR}, nullptr, Good, VT_BSTR, "12345678 N/A N/A Heat (fixed) 1a 00 N/A "},
        {16, {VT_I2}, nullptr, ConfigError, VT_EMPTY, ""},
        {17, {VT_BSTR}, nullptr, Good, VT_BSTR, "12345678"},
        {17, {VT_I4}, nullptr, Good, VT_I4, "12345678"},
        {18, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {18, {VT_I2}, nullptr, ConfigError, VT_EMPTY, ""},
        {19, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {19, {VT_I2}, nullptr, ConfigError, VT_EMPTY, ""},
        {20, {VT_I2}, nullptr, Good, VT_I2, "7"},
        {20, {VT_BSTR}, nullptr, Good, VT_BSTR, "Heat (fixed)"},
        {22, {VT_BSTR}, nullptr, Good, VT_BSTR, "00"},
        {22, {VT_I2}, nullptr, Good, VT_I2, "0"},
        {22, {VT_BOOL, 1, 0, 0}, nullptr, Good, VT_BOOL, "0"},
        {23, {VT_BSTR}, nullptr, Good, VT_BSTR, "N/A "},
        {23, {VT_I2}, nullptr, ConfigError, VT_EMPTY, ""},
    };
    RunCases(std::begin(cases), std::end(cases), FixedFrameBcd, true);
}

TEST(FullDescription, LinesByteExact)
{
    const std::string heading = "Record Unit  Tariff       Storage Datatype Function           Value Vib";
    const Case variable[] = {
        {8, {VT_BSTR, 0}, "04 13 D2 04 00 00", Good, VT_BSTR, heading.c_str()},
        {8, {VT_BSTR, 2}, "04 13 D2 04 00 00", Good, VT_BSTR,
         "DR2       0       0             0 Int32    Inst                1234 Volume (m m^3)"},
        {8, {VT_BSTR, 12}, "C4 61 93 3B 0C 00 00 00", Good, VT_BSTR,
         "DR12      1       2             3 Int32    Inst                  12 Volume (m m^3) per hour"},
        {8, {VT_BSTR, 3, 0x04}, "0C 13 78 56 34 12", Good, VT_BSTR,
         "DR3       0       0             0 BCD8     Inst            12345678 VIF13 "},
        {8, {VT_I4, 2}, "04 13 D2 04 00 00", ConfigError, VT_EMPTY, ""},
    };
    RunCases(std::begin(variable), std::end(variable), Header, false);
    const Case fixedBcd[] = {
        {8, {VT_BSTR, 0}, nullptr, Good, VT_BSTR, heading.c_str()},
        {8, {VT_BSTR, 1}, nullptr, Good, VT_BSTR,
         "DR1    N/A     N/A           N/A  Bcd      N/A                 1000 Energy kWh fixed"},
        {8, {VT_BSTR, 2, 0x02}, nullptr, Good, VT_BSTR,
         "DR2    N/A     N/A           N/A  Bcd      N/A             00000025 No unit"},
    };
    RunCases(std::begin(fixedBcd), std::end(fixedBcd), FixedFrameBcd, true);
    const Case fixedBinary[] = {
        {8, {VT_BSTR, 1}, nullptr, Good, VT_BSTR,
         "DR1    N/A     N/A           N/A  Long     N/A                   -1 Energy kWh fixed"},
        {8, {VT_BSTR, 1, 0x01}, nullptr, Good, VT_BSTR,
         "DR1    N/A     N/A           N/A  Long     N/A           4294967295 Energy kWh fixed"},
    };
    RunCases(std::begin(fixedBinary), std::end(fixedBinary), FixedFrameBinary, true);
}

TEST(FullDescription, SpecialRecordsMarkedOnlyFromAFoundNumber)
{
    CDeviceTextFixture fixture;
    const std::vector<BYTE> record = HexBytes("04 13 D2 04 00 00");
    const std::vector<BYTE> header = HexBytes(Header);
    const auto line = [&](int recordNumber, int special) {
        return ReadAttribute(fixture, 8, {VT_BSTR, recordNumber}, record, header, false, special).value;
    };
    const std::string vib = "Volume (m m^3)";
    EXPECT_EQ(line(5, 5).substr(line(5, 5).size() - vib.size() - 2), "P_" + vib);
    EXPECT_EQ(line(4, 5).find("P_"), std::string::npos);
    // No special record found (0): nothing is marked.
    EXPECT_EQ(line(5, 0).find("P_"), std::string::npos);
    // The device does not mark special records.
    EXPECT_EQ(line(5, -1).find("P_"), std::string::npos);
}

TEST(MBusAttributeFunctions, CutRecordsAndFramesReadNothingPastTheirEnd)
{
    CDeviceTextFixture fixture;
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    const std::vector<BYTE> header = HexBytes(Header);
    const std::vector<BYTE> record = HexBytes("C4 E1 C0 40 93 3B FF F8 03 01 0C 78 56 34 12");
    const std::vector<BYTE> frame = HexBytes(FixedFrameBcd);
    const VARTYPE types[] = {VT_BSTR, VT_I2, VT_I4, VT_UI1, VT_UI2, VT_UI4, VT_BOOL};
    for (int function : {2, 3, 4, 5, 8, 9, 16, 17, 18, 19, 20, 22, 23})
        for (VARTYPE type : types)
            for (int cut = 0; cut <= static_cast<int>(frame.size()); ++cut)
            {
                MBusAttributeSource source;
                source.tag = SettingsOf(type, 0x08, 3);
                source.tag.recordNumber = 2;
                source.byteOffset = 1;
                source.textFolder = fixture.Folder();
                source.marksSpecialRecords = true;
                source.specialRecordNumber = 1;
                CComVariant value;
                WORD quality = Good;
                // Variable: the record and the header cut; fixed: the frame cut.
                source.record = page.AtEnd(record.data(), std::min<int>(cut, static_cast<int>(record.size())));
                source.header = RecordOf(header);
                MBusAttributeFunctions(source).Read(function, value, quality);
                CComVariant headerValue;
                quality = Good;
                source.record = RecordOf(record);
                source.header = page.AtEnd(header.data(), std::min<int>(cut, static_cast<int>(header.size())));
                MBusAttributeFunctions(source).Read(function, headerValue, quality);
                CComVariant fixedValue;
                quality = Good;
                source.fixedStructure = true;
                source.record = page.AtEnd(frame.data(), cut);
                MBusAttributeFunctions(source).Read(function, fixedValue, quality);
            }
}
} // namespace

