/*
 * Turns a record's DIF and DIFEs into attribute texts. The data-field code names the type, and
 * bits 4-5 of the DIF give the function. The DIFE chain, walked by ForEachDife, supplies the
 * storage, tariff and sub-unit bits.
 */
#include "mbus/decoding/MBusDifTexts.h"

#include <cstdint>

namespace {

constexpr BYTE StorageBitOfDif = 0x40;
constexpr int MaxStorageDifes = 10;
constexpr int MaxTariffDifes = 20;
constexpr int MaxSubUnitDifes = 10;
constexpr BYTE SubUnitBitOfDife = 0x40;

// The DIF's DIFEs in order, from index 1, while the record holds them.
template <typename Visit>
void ForEachDife(const MBusRecord& record, int maxDifes, Visit visit)
{
    // No DIF, or a DIF without the extension bit, means no DIFE; the walk stops at the first DIFE
    // without the extension bit, at maxDifes, or where the record ends.
    if (!record.Has(0) || (record.At(0) & ExtensionBit) == 0)
        return;
    for (int i = 0; i < maxDifes && record.Has(i + 1); ++i) {
        BYTE dife = record.At(i + 1);
        visit(i, dife);
        if ((dife & ExtensionBit) == 0)
            return;
    }
}

}

std::string GetDataTypeName(const MBusRecord& record)
{
    static const char* const names[16] = {"No data", "Int8", "Int16", "Int24", "Int32", "Real32",
                                          "Int48", "Int64", "Selection", "BCD2", "BCD4", "BCD6",
                                          "BCD8", "Variable", "BCD12", "Special"};
    return record.Has(0) ? names[record.At(0) & 0x0F] : names[0];
}

std::string GetFunctionText(const MBusRecord& record)
{
    static const char* const texts[4] = {"Inst", "Max", "Min", "Error"};
    if (!record.Has(0))
        return texts[0];
    BYTE dif = record.At(0);
    // These two DIFs carry no function field and read as "Inst".
    if (dif == ManufacturerSpecificDif || dif == MoreRecordsFollowDif)
        return texts[0];
    return texts[(dif >> 4) & 0x03];
}

std::string GetStorageText(const MBusRecord& record)
{
    // The DIF's bit 6 is storage bit 0, and each DIFE adds four bits above it; e.g. DIF bit 6 set
    // plus one DIFE with low nibble 3 give 1 | (3 << 1) = 7.
    std::uint64_t storage = record.Has(0) && (record.At(0) & StorageBitOfDif) ? 1 : 0;
    ForEachDife(record, MaxStorageDifes, [&](int i, BYTE dife) {
        storage |= std::uint64_t{dife & 0x0Fu} << (4 * i + 1);
    });
    return std::to_string(static_cast<std::int64_t>(storage));
}

std::string GetTariffText(const MBusRecord& record)
{
    std::uint64_t tariff = 0;
    ForEachDife(record, MaxTariffDifes, [&](int i, BYTE dife) {
        // Each DIFE gives two bits from its bits 4-5; e.g. 2 in the first DIFE and 1 in the second
        // give 2 | (1 << 2) = 6.
        tariff |= std::uint64_t{(dife >> 4) & 0x03u} << (2 * i);
    });
    return std::to_string(static_cast<std::int64_t>(tariff));
}

std::string GetSubUnitText(const MBusRecord& record)
{
    std::uint32_t subUnit = 0;
    ForEachDife(record, MaxSubUnitDifes, [&](int i, BYTE dife) {
        if (dife & SubUnitBitOfDife)
            subUnit |= 1u << i;
    });
    return std::to_string(static_cast<std::int32_t>(subUnit));
}
