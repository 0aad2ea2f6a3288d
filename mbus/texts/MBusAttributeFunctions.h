// The handlers of the Functions that deliver what a tag reads besides its record's value:
// the record's sub-unit, tariff and storage number, its VIF text, a raw slice of its
// bytes, the fields of the data header, the header summary and the full-description
// line, for the variable (CI 0x72) and the fixed (CI 0x73) data structure. Each handler
// expects an empty VARIANT and the quality preset to good; it sets the value or lowers
// the quality: 0x04 when the tag's type or the answer's structure does not suit the
// Function, 0 when a byte it needs lies beyond the record or header, or a BCD number
// read as a number is invalid.
#pragma once

#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/decoding/MBusRecordLayout.h"
#include "mbus/texts/DeviceTextFiles.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

struct MBusAttributeSource
{
    MBusDecodeSettings tag;  // canonical type, record number, column 24, flags
    int byteOffset = 0;      // column 23
    // Variable structure: the selected record. Fixed structure: the whole telegram.
    MBusRecord record;
    // Variable structure: the 12 bytes after the CI byte of the first telegram.
    MBusRecord header;
    bool fixedStructure = false;
    bool marksSpecialRecords = false; // device flag bit 0
    int specialRecordNumber = 0;      // the first record after manufacturer data, or 0
    std::string textFolder;           // ends in "\"
};

class MBusAttributeFunctions
{
public:
    explicit MBusAttributeFunctions(const MBusAttributeSource& source);

    static bool Serves(int function) noexcept;
    // The handler of a Function that Serves; any other leaves value and quality.
    void Read(int function, VARIANT& value, WORD& quality) const;

    void GetUnit(VARIANT& value, WORD& quality) const;
    void GetSubUnit(VARIANT& value, WORD& quality) const;
    void GetTariff(VARIANT& value, WORD& quality) const;
    void GetStorageNumber(VARIANT& value, WORD& quality) const;
    void GetFullDescription(VARIANT& value, WORD& quality) const;
    void GetRecordBytes(VARIANT& value, WORD& quality) const;
    void GetHeaderSummary(VARIANT& value, WORD& quality) const;
    void GetIdentNumber(VARIANT& value, WORD& quality) const;
    void GetManufacturer(VARIANT& value, WORD& quality) const;
    void GetVersion(VARIANT& value, WORD& quality) const;
    void GetMedium(VARIANT& value, WORD& quality) const;
    void GetStatus(VARIANT& value, WORD& quality) const;
    void GetSignature(VARIANT& value, WORD& quality) const;

    // The fixed structure's unit, header summary and full description.
    void GetFixedUnit(VARIANT& value, WORD& quality) const;
    void GetFixedHeaderSummary(VARIANT& value, WORD& quality) const;
    void GetFixedFullDescription(VARIANT& value, WORD& quality) const;
    // The unit text of the tag's fixed-structure counter.
    std::string GetFixedUnitText() const;
    // The description line's heading.
    static std::string FullDescriptionHeading();

private:
    // The DIF-chain attributes: number of the text for VT_I2/VT_I4, the text for VT_BSTR,
    // "N/A " for a fixed-structure answer.
    void DeliverRecordAttribute(VARIANT& value, WORD& quality, VARTYPE numberType, const std::string& text) const;
    // Header fields: the byte (or 16 bits) at position of the header, or of the telegram.
    bool HeaderHolds(int lastIndex, WORD& quality) const;
    BYTE HeaderByte(int index) const;
    std::string IdentNumberText(bool& valid) const;
    std::string MediumText() const;
    int FixedMedium() const;
    std::string VifText() const;

    const MBusAttributeSource& m_source;
    CDeviceTextFiles m_files;
};
