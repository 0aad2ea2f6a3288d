// Function 1 and the attribute words of every record of the real telegrams in the shared
// corpus against what an independent decoder wrote into each telegram's .xml (record n of the index is
// XML id n-1; a fixed-structure answer's counters are ids 0 and 1), and Function 1 as VT_R8
// with the tag gain the record's VIF implies against its .norm.xml (values in base units).
//
// Deliberate differences, each checked in its own form below:
// - Manufacturer-specific data (DIF 0x0F, 0x1F) read "N/A (0x0F)" / "N/A (0x1F)": the
//   bytes have no meaning the server knows; the reference lists them in hex.
// - Dates and times use the server's own forms (day first, two-digit year for types G and
//   F; type I with four digits). The invalid bit, summer time and century bits are not
//   read, so a date marked invalid still shows its fields; the reference writes ISO forms
//   and blanks an invalid one.
// - Real32 values read with two decimals ("%0.2f"); the reference writes six.
// - BCD with error nibbles (0xA-0xE, or 0xF other than the top sign nibble) gives no value
//   (quality 0); the reference spells the nibbles as hex digits.
// - A variable-length field whose LVAR is above 0xBF (numbers, binary) reads
//   "N/A (0x0D)"; the reference lists the bytes.
// - Base units: only records whose VIF is in VifUnits are scaled by a gain. The others
//   (dates, plain-text units, identifiers, counts, manufacturer codes) have no gain that
//   makes them base units, and the fixed structure's counters have no VIF; their numbers
//   are checked against the .xml above. Real32 values keep the float's precision.
#include "DecodeTestSupport.h"
#include "TestTelegramWalker.h"

#include "mbus/decoding/MBusDifTexts.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/decoding/MBusTagScaling.h"
#include "mbus/decoding/MBusValueTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace
{

constexpr BYTE VariableStructure = 0x72;
constexpr BYTE FixedStructure = 0x73;
constexpr BYTE InvalidTimeBit = 0x80;

constexpr VARTYPE ServedTypes[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL,
                                   VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8};

// What the reference says of one record.
struct ReferenceRecord
{
    std::string value;
    std::string function;
    std::string storage;
    std::string tariff;   // empty when the element is missing
    std::string unit;
};

// The VIFs of the corpus that name a physical unit: codes first..last of the primary table
// (0x00) or of the table behind VIF 0xFD, bit 7 ignored, the unit the .norm.xml writes, and
// the gain into that unit: 10^(code - first + exponent), or for time units the seconds of
// the unit in the code's last two bits.
constexpr BYTE PrimaryVifTable = 0x00;
constexpr BYTE SecondVifTable = 0xFD;
constexpr int TimeUnit = 100;
constexpr double SecondsOfTimeUnit[] = {1, 60, 3600, 86400};

struct VifUnit
{
    BYTE table;
    BYTE first;
    BYTE last;
    const char* unit;   // UTF-8, as the reference writes it
    int exponent;       // or TimeUnit
};

constexpr VifUnit VifUnits[] = {
    {PrimaryVifTable, 0x00, 0x07, "Wh", -3},
    {PrimaryVifTable, 0x10, 0x17, "m^3", -6},
    {PrimaryVifTable, 0x20, 0x23, "s", TimeUnit},         // on time
    {PrimaryVifTable, 0x24, 0x27, "s", TimeUnit},         // operating time
    {PrimaryVifTable, 0x28, 0x2F, "W", -3},
    {PrimaryVifTable, 0x38, 0x3F, "m^3/h", -6},
    {PrimaryVifTable, 0x58, 0x5B, "\xC2\xB0" "C", -3},    // flow temperature
    {PrimaryVifTable, 0x5C, 0x5F, "\xC2\xB0" "C", -3},    // return temperature
    {PrimaryVifTable, 0x60, 0x63, "K", -3},               // temperature difference
    {PrimaryVifTable, 0x64, 0x67, "\xC2\xB0" "C", -3},    // external temperature
    {PrimaryVifTable, 0x6E, 0x6E, "Units for H.C.A.", 0},
    {PrimaryVifTable, 0x70, 0x73, "s", TimeUnit},         // averaging duration
    {PrimaryVifTable, 0x74, 0x77, "s", TimeUnit},         // actuality duration
    {SecondVifTable, 0x40, 0x4F, "V", -9},
    {SecondVifTable, 0x50, 0x5F, "A", -12},
};

// The table entry of the record's VIF (or of the VIFE behind 0xFD) with its code; null
// when the VIF names no unit of the table or the record has none (manufacturer data).
const VifUnit* VifUnitOf(const MBusRecord& record, BYTE& code)
{
    MBusRecordLayout layout(record);
    if (!layout.HasDataStart() || layout.DataFieldCode() == 0xF)
        return nullptr;
    BYTE table = PrimaryVifTable;
    code = layout.Vif() & 0x7F;
    if (layout.Vif() == SecondVifTable) {
        table = SecondVifTable;
        code = record.At(ExtensionChainLength(record, 0, MaxDifChainLength) + 1) & 0x7F;
    }
    for (const VifUnit& unit : VifUnits) {
        if (unit.table == table && code >= unit.first && code <= unit.last)
            return &unit;
    }
    return nullptr;
}

bool IsTableUnit(const std::string& text)
{
    return std::any_of(std::begin(VifUnits), std::end(VifUnits),
                       [&](const VifUnit& unit) { return text == unit.unit; });
}

double GainOf(const VifUnit& unit, BYTE code)
{
    if (unit.exponent == TimeUnit)
        return SecondsOfTimeUnit[code & 0x03];
    return std::pow(10.0, code - unit.first + unit.exponent);
}


// The <DataRecord id="n"> elements, by id.
std::map<int, ReferenceRecord> ReferenceRecords(const std::string& xml)
{
    std::map<int, ReferenceRecord> records;
    const std::string open = "<DataRecord id=\"";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        int id = std::atoi(xml.c_str() + at + open.size());
        size_t end = xml.find("</DataRecord>", at);
        records[id] = ReferenceRecord{XmlElement(xml, "Value", at, end), XmlElement(xml, "Function", at, end),
                                      XmlElement(xml, "StorageNumber", at, end), XmlElement(xml, "Tariff", at, end),
                                      XmlElement(xml, "Unit", at, end)};
    }
    return records;
}

// The server's word for the reference's function field.
std::string FunctionWord(const std::string& reference)
{
    if (reference == "Maximum value")
        return "Max";
    if (reference == "Minimum value")
        return "Min";
    if (reference == "Value during error state")
        return "Error";
    return "Inst";   // instantaneous, actual, manufacturer specific, more records follow
}

void CheckAttributeWords(const std::string& label, const std::vector<BYTE>& bytes, const ReferenceRecord& reference)
{
    MBusRecord record = RecordOf(bytes);
    EXPECT_EQ(GetFunctionText(record), FunctionWord(reference.function)) << label;
    if (!reference.storage.empty()) {
        EXPECT_EQ(GetStorageText(record), reference.storage) << label;
    }
    EXPECT_EQ(GetTariffText(record), reference.tariff.empty() ? "0" : reference.tariff) << label;
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string hex;
    char pair[4];
    for (BYTE b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        hex += pair;
    }
    return hex;
}

// The server's day-first form of the reference's ISO date ("2014-03-13" or
// "2014-03-13T12:10:00"), by the record's date type.
std::string DayFirstForm(const std::string& iso, int dataFieldCode)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    char text[64];
    if (dataFieldCode == 0x2)
        std::snprintf(text, sizeof text, "%02d.%02d.%02d", day, month, year % 100);
    else if (dataFieldCode == 0x3)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
    else if (dataFieldCode == 0x4)
        std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d", day, month, year % 100, hour, minute);
    else
        std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
    return text;
}

bool IsDateRecord(const MBusRecordLayout& layout)
{
    BYTE vif = layout.Vif() & 0x7F;
    int code = layout.DataFieldCode();
    return (code == 0x2 && vif == 0x6C) || ((code == 0x3 || code == 0x4 || code == 0x6) && vif == 0x6D);
}

bool IsWholeNumber(const std::string& text)
{
    size_t digits = text.find_first_not_of('-');
    return digits != std::string::npos && digits <= 1 &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// Checks one record's Function 1 value against the reference value.
void CheckRecord(const std::string& label, const std::vector<BYTE>& bytes, const std::string& reference)
{
    MBusRecord record = RecordOf(bytes);
    MBusRecordLayout layout(record);
    int code = layout.DataFieldCode();
    DecodeOutcome text = RunDecoder(SettingsOf(VT_BSTR), &MBusDataFieldDecoder::DecodeRecordValue, bytes);
    DecodeOutcome real = RunDecoder(SettingsOf(VT_R8), &MBusDataFieldDecoder::DecodeRecordValue, bytes);
    if (code == 0xF) {
        EXPECT_EQ(text.value.rfind("N/A", 0), 0u) << label;
        return;
    }
    if (code == 0xD && layout.HasDataStart() && record.Has(layout.DataStart()) &&
        record.At(layout.DataStart()) > 0xBF) {
        EXPECT_EQ(text.value, "N/A (0x0D)") << label;
        return;
    }
    if (IsDateRecord(layout)) {
        bool invalidMarked = code != 0x2 && (bytes[bytes.size() - DataFieldSize(code) + (code == 0x6 ? 1 : 0)] & InvalidTimeBit);
        if (!invalidMarked) {
            EXPECT_EQ(text.value, DayFirstForm(reference, code)) << label;
        }
        return;
    }
    if (code == 0x5) {
        EXPECT_NEAR(real.value.empty() ? NAN : std::stod(real.value), std::stod(reference), 1e-5) << label;
        EXPECT_NEAR(std::stod(text.value), std::stod(reference), 0.005 + 1e-9) << label;
        return;
    }
    if (text.quality == 0x00) {
        // Error-state BCD: the reference spells nibbles that are no digits.
        EXPECT_NE(reference.find_first_of("ABCDEF"), std::string::npos) << label;
        EXPECT_EQ(real.quality, 0x00) << label;
        return;
    }
    EXPECT_EQ(text.quality, 0xC0) << label;
    EXPECT_EQ(text.value, reference) << label;
    if (!IsWholeNumber(reference))
        return;
    EXPECT_EQ(real.type, VT_R8) << label;
    EXPECT_DOUBLE_EQ(std::stod(real.value), std::stod(reference)) << label;
    DecodeOutcome integer = RunDecoder(SettingsOf(VT_I4), &MBusDataFieldDecoder::DecodeRecordValue, bytes);
    long long number = std::stoll(reference);
    if (integer.quality == 0xC0 && number >= INT32_MIN && number <= INT32_MAX) {
        EXPECT_EQ(integer.value, reference) << label;
    }
}

// Function 1 as VT_R8 with the VIF's gain as the tag gain: the reference's value in base
// units, to its six printed decimals (a Real32 to its float precision). True when the
// record's VIF is in the table.
bool CheckBaseUnitValue(const std::string& label, const std::vector<BYTE>& bytes, const ReferenceRecord& normalised)
{
    MBusRecord record = RecordOf(bytes);
    BYTE code = 0;
    const VifUnit* unit = VifUnitOf(record, code);
    if (unit == nullptr)
        return false;
    EXPECT_EQ(normalised.unit, unit->unit) << label;
    MBusDecodeSettings settings = SettingsOf(VT_R8);
    settings.gain = GainOf(*unit, code);
    CComVariant value;
    WORD quality = 0xC0;
    MBusDataFieldDecoder(settings).DecodeRecordValue(value, quality, record);
    MBusTagScaling(settings).ScaleReadValue(MBusFunction::Value, value, quality);
    if (quality == 0x00)
        return true;   // error-state BCD, checked against the .xml
    EXPECT_EQ(quality, 0xC0) << label;
    if (V_VT(&value) == VT_EMPTY) {
        EXPECT_EQ(bytes[0] & 0x0F, 0x0) << label;   // no data
        return true;
    }
    EXPECT_EQ(V_VT(&value), VT_R8) << label;
    double expected = std::stod(normalised.value);
    double precision = (bytes[0] & 0x0F) == 0x5 ? 1e-6 : 1e-12;
    EXPECT_NEAR(V_R8(&value), expected, std::max(5e-7, std::fabs(expected) * precision))
        << label << " gain " << settings.gain;
    return true;
}

// Every canonical type delivers itself, VT_EMPTY with a lowered quality, or (no data)
// VT_EMPTY with good quality; never another type.
void CheckServedTypes(const std::string& label, const std::vector<BYTE>& bytes)
{
    for (VARTYPE type : ServedTypes) {
        DecodeOutcome outcome = RunDecoder(SettingsOf(type), &MBusDataFieldDecoder::DecodeRecordValue, bytes);
        if (outcome.type != VT_EMPTY) {
            EXPECT_EQ(outcome.type, type) << label << " as " << type;
        } else if (outcome.quality == 0xC0) {
            EXPECT_EQ(bytes[0] & 0x0F, 0x0) << label << " as " << type;
        }
    }
}

TEST(CorpusDecode, EveryGoodTelegramMatchesTheReference)
{
    std::string folder = CorpusFolder() + "/good";
    std::vector<std::string> files = FilesWithExtension(folder, ".hex");
    ASSERT_GE(files.size(), 50u) << folder;
    int variableRecords = 0;
    int baseUnitRecords = 0;
    int fixedCounters = 0;
    for (const std::string& name : files) {
        std::vector<BYTE> stream;
        ASSERT_TRUE(ReadHexFile(folder + "/" + name, stream)) << name;
        std::string stem = name.substr(0, name.size() - 4);
        std::map<int, ReferenceRecord> reference = ReferenceRecords(ReadWholeFile(folder + "/" + stem + ".xml"));
        std::map<int, ReferenceRecord> normalised =
            ReferenceRecords(ReadWholeFile(folder + "/" + stem + ".norm.xml"));
        std::vector<WalkedTelegram> telegrams = WalkTelegrams(stream);
        ASSERT_EQ(telegrams.size(), 1u) << name;
        const WalkedTelegram& telegram = telegrams[0];
        if (telegram.ci == FixedStructure) {
            for (int counter = 0; counter < 2; ++counter) {
                MBusDecodeSettings settings = SettingsOf(VT_BSTR);
                settings.recordNumber = counter + 1;
                DecodeOutcome text =
                    RunDecoder(settings, &MBusDataFieldDecoder::DecodeFixedCounter, telegram.entries[0]);
                EXPECT_EQ(text.value, reference[counter].value) << name << " counter " << counter + 1;
                settings.canonicalType = VT_I4;
                DecodeOutcome number =
                    RunDecoder(settings, &MBusDataFieldDecoder::DecodeFixedCounter, telegram.entries[0]);
                EXPECT_EQ(number.value, reference[counter].value) << name << " counter " << counter + 1;
                ++fixedCounters;
            }
            continue;
        }
        ASSERT_EQ(telegram.ci, VariableStructure) << name;
        ASSERT_EQ(telegram.entries.size() - 1, reference.size()) << name;
        for (size_t n = 1; n < telegram.entries.size(); ++n) {
            std::string label = stem + " record " + std::to_string(n) + ": " + Hex(telegram.entries[n]);
            const ReferenceRecord& expected = reference[static_cast<int>(n) - 1];
            CheckRecord(label, telegram.entries[n], expected.value);
            CheckAttributeWords(label, telegram.entries[n], expected);
            CheckServedTypes(label, telegram.entries[n]);
            const ReferenceRecord& inBaseUnits = normalised[static_cast<int>(n) - 1];
            if (CheckBaseUnitValue(label, telegram.entries[n], inBaseUnits))
                ++baseUnitRecords;
            else
                EXPECT_FALSE(IsTableUnit(inBaseUnits.unit)) << label << " has no gain for " << inBaseUnits.unit;
            ++variableRecords;
        }
    }
    EXPECT_GT(variableRecords, 500);
    EXPECT_GT(baseUnitRecords, 350);
    EXPECT_EQ(fixedCounters, 4);
}

}
