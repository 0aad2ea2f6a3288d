/*
 * Checks the DIF text helpers against hex records: GetDataTypeName, GetFunctionText,
 * GetStorageText and GetTariffText read the DIF and its DIFE chain, and GetSubUnitText reads the
 * subunit bits of the DIFEs.
 */
#include "DecodeTestSupport.h"

#include "mbus/decoding/MBusDifTexts.h"

#include <gtest/gtest.h>

namespace
{

struct AttributeCase
{
    const char* record;
    const char* dataType;
    const char* function;
    const char* storage;
    const char* tariff;
};

// Storage starts with DIF bit 0x40, and each DIFE's low nibble adds the next four bits. "C4 01"
// gives 1 + (1 << 1) = 3, and "A4 8F 0F" gives 0 + (15 << 1) + (15 << 5) = 510. Tariff takes DIFE
// bits 4 and 5 in two-bit steps, so "94 80 10" gives 1 << 2 = 4.
const AttributeCase AttributeCases[] = {
    {"04 13", "Int32", "Inst", "0", "0"},
    {"44 13", "Int32", "Inst", "1", "0"},
    {"C4 01 13", "Int32", "Inst", "3", "0"},
    {"84 10 13", "Int32", "Inst", "0", "1"},
    {"94 80 10 13", "Int32", "Max", "0", "4"},
    {"A4 8F 0F 13", "Int32", "Min", "510", "0"},
    {"39 13", "BCD2", "Error", "0", "0"},
    {"0F", "Special", "Inst", "0", "0"},
    {"1F", "Special", "Inst", "0", "0"},
    {"3D 13", "Variable", "Error", "0", "0"},
    // A DIFE chain cut by the record's end stops there.
    {"C4 81", "Int32", "Inst", "3", "0"},
};

TEST(MBusDifTexts, WordsOfDifAndDifes)
{
    for (const AttributeCase& c : AttributeCases) {
        std::vector<BYTE> bytes = HexBytes(c.record);
        MBusRecord record = RecordOf(bytes);
        EXPECT_EQ(GetDataTypeName(record), c.dataType) << c.record;
        EXPECT_EQ(GetFunctionText(record), c.function) << c.record;
        EXPECT_EQ(GetStorageText(record), c.storage) << c.record;
        EXPECT_EQ(GetTariffText(record), c.tariff) << c.record;
    }
    // The name is chosen by the DIF's low nibble. Each one-byte record is just the DIF holding
    // that code.
    const char* names[16] = {"No data", "Int8", "Int16", "Int24", "Int32", "Real32", "Int48", "Int64",
                             "Selection", "BCD2", "BCD4", "BCD6", "BCD8", "Variable", "BCD12", "Special"};
    for (BYTE code = 0; code < 16; ++code)
        EXPECT_EQ(GetDataTypeName(MBusRecord{&code, 1}), names[code]);
}

// The subunit collects bit 0x40 of each DIFE in turn: "84 C0 40" gives 1 + (1 << 1) = 3, and "84
// 80 C0 00" gives 0 + (1 << 1) = 2.
TEST(MBusDifTexts, SubUnitOfDifes)
{
    const struct
    {
        const char* record;
        const char* subUnit;
    } cases[] = {
        {"04 13 00 00 00 00", "0"},       {"84 40 13 00 00 00 00", "1"}, {"84 C0 40 13 00 00 00 00", "3"},
        {"84 80 C0 00 13 00 00 00 00", "2"}, {"84 C0", "1"}, // cut after an extended DIFE
    };
    for (const auto& c : cases)
    {
        const std::vector<BYTE> bytes = HexBytes(c.record);
        EXPECT_EQ(GetSubUnitText(RecordOf(bytes)), c.subUnit) << c.record;
    }
}

} // namespace
