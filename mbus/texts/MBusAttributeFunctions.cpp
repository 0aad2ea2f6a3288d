/*
 * Answers a tag's attribute Functions from an MBusAttributeSource. Read finds the Function in a
 * table of handler pairs and calls the fixed-structure or the variable-structure handler. Record
 * attributes come from the DIF-chain texts. Header fields come from the header bytes (variable) or
 * from the telegram itself (fixed), and each is guarded by HeaderHolds before a byte is read.
 * Texts that name codes come from the device-text files through the CDeviceTextFiles member, built
 * from the source's text folder. The source is held by reference, so it must outlive this object.
 */
#include "mbus/texts/MBusAttributeFunctions.h"

#include "mbus/config/MBusTagFlags.h"
#include "mbus/decoding/DecimalTextNumbers.h"
#include "mbus/decoding/IntegerVariant.h"
#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/MBusBcdReader.h"
#include "mbus/decoding/MBusDifTexts.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/decoding/MBusValueTexts.h"
#include "mbus/decoding/ManufacturerLetters.h"
#include "mbus/decoding/VariantText.h"
#include "mbus/texts/MBusVifText.h"
#include "mbus/texts/PaddedText.h"
#include "opcserver/base/OPCUtilsBase.h"

#include <cstdio>

namespace
{
// Ends in a blank, so in the fixed summary two of them in a row need no separator; it is also the
// text of every fixed-structure record attribute.
constexpr char NotAvailable[] = "N/A ";

// Function 9: BCD counts a text may read; bit numbers of one byte.
constexpr int MaxBitOfByte = 7;
// Column 24 is reduced modulo this before the status bit is chosen; see GetStatus.
constexpr int StatusBitModulus = 32;

// The full-description cells: title, width, blanks at the end.
struct DescriptionCell
{
    const char* title;
    size_t width;
    bool atEnd;
};
// This order must match the cells arrays that both description builders fill; width and the end
// flag go to PadText.
constexpr DescriptionCell Cells[] = {
    {"Record", 6, true},   {"Unit", 4, false},     {"Tariff", 7, false}, {"Storage", 13, false},
    {"Datatype", 8, true}, {"Function", 8, true}, {"Value", 15, false},
};
// Title of the last cell, the VIF text, which is added without padding.
constexpr char LastCellTitle[] = "Vib";
// Put before the VIF text of records at or after the special record.
constexpr char SpecialRecordMark[] = "P_";

// The low byte as two lowercase hex digits: 0x1A3 gives "a3".
std::string Hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%.2x", value & 0xFFu);
    return text;
}

// The cells filled and each followed by a blank, then the last cell as it is.
std::string DescriptionLine(const std::string (&cells)[std::size(Cells)], const std::string& last)
{
    std::string line;
    for (size_t i = 0; i < std::size(Cells); ++i)
        line += PadText(cells[i], Cells[i].width, Cells[i].atEnd) + " ";
    return line + last;
}

void SetShort(VARIANT& value, SHORT number)
{
    V_VT(&value) = VT_I2;
    V_I2(&value) = number;
}

void SetLong(VARIANT& value, LONG number)
{
    V_VT(&value) = VT_I4;
    V_I4(&value) = number;
}

// Only VT_BSTR suits the texts-only Functions.
bool IsText(VARTYPE type, WORD& quality)
{
    // Any other type sets the configuration-error quality, and the caller then sets no value.
    if (type == VT_BSTR)
        return true;
    quality = OPC_QUALITY_CONFIG_ERROR;
    return false;
}

bool IsTextOr(VARTYPE type, VARTYPE numberType, WORD& quality)
{
    // The number type is chosen per Function: VT_I2 for header bytes, VT_I4 for ident number,
    // tariff and storage number.
    if (type == VT_BSTR || type == numberType)
        return true;
    quality = OPC_QUALITY_CONFIG_ERROR;
    return false;
}
} // namespace

// Only a reference to the source is kept; m_files takes its own copy of the folder.
MBusAttributeFunctions::MBusAttributeFunctions(const MBusAttributeSource& source)
    : m_source(source), m_files(source.textFolder)
{
}

// This list matches the rows of Read's table; a Function added to one needs the other as well, or
// Read sets nothing for it.
bool MBusAttributeFunctions::Serves(int function) noexcept
{
    using namespace MBusFunction;
    switch (function)
    {
    case Unit: case SubUnit: case Tariff: case StorageNumber: case FullDescription: case RecordBytes:
    case HeaderSummary: case IdentNumber: case Manufacturer: case Version: case Medium: case Status:
    case Signature:
        return true;
    default:
        return false;
    }
}

void MBusAttributeFunctions::Read(int function, VARIANT& value, WORD& quality) const
{
    using Handler = void (MBusAttributeFunctions::*)(VARIANT&, WORD&) const;
    // Each row holds the handler for the variable structure and the one for the fixed. Attributes
    // handled alike in both name one handler twice and check fixedStructure themselves.
    struct Entry
    {
        int function;
        Handler variable;
        Handler fixed;
    };
    using namespace MBusFunction;
    using A = MBusAttributeFunctions;
    static constexpr Entry Table[] = {
        {Unit, &A::GetUnit, &A::GetFixedUnit},
        {SubUnit, &A::GetSubUnit, &A::GetSubUnit},
        {Tariff, &A::GetTariff, &A::GetTariff},
        {StorageNumber, &A::GetStorageNumber, &A::GetStorageNumber},
        {FullDescription, &A::GetFullDescription, &A::GetFixedFullDescription},
        {RecordBytes, &A::GetRecordBytes, &A::GetRecordBytes},
        {HeaderSummary, &A::GetHeaderSummary, &A::GetFixedHeaderSummary},
        {IdentNumber, &A::GetIdentNumber, &A::GetIdentNumber},
        {Manufacturer, &A::GetManufacturer, &A::GetManufacturer},
        {Version, &A::GetVersion, &A::GetVersion},
        {Medium, &A::GetMedium, &A::GetMedium},
        {Status, &A::GetStatus, &A::GetStatus},
        {Signature, &A::GetSignature, &A::GetSignature},
    };
    // A linear search over the rows; an unknown Function falls out of the loop with value and
    // quality untouched.
    for (const Entry& entry : Table)
        if (entry.function == function)
            return (this->*(m_source.fixedStructure ? entry.fixed : entry.variable))(value, quality);
}

void MBusAttributeFunctions::DeliverRecordAttribute(VARIANT& value, WORD& quality, VARTYPE numberType,
                                                    const std::string& text) const
{
    const VARTYPE type = m_source.tag.canonicalType;
    // A fixed-structure answer has no DIF chain, so a text tag gets "N/A " and a number tag a
    // configuration error.
    if (m_source.fixedStructure)
    {
        if (IsText(type, quality))
            SetVariantText(value, NotAvailable);
        return;
    }
    if (!IsTextOr(type, numberType, quality))
        return;
    if (type == VT_BSTR)
        SetVariantText(value, text);
    else
        SetIntegerVariant(value, numberType, TextToInt32(text));
}

void MBusAttributeFunctions::GetSubUnit(VARIANT& value, WORD& quality) const
{
    // Sub-unit numbers go out as VT_I2; tariff and storage number use VT_I4.
    DeliverRecordAttribute(value, quality, VT_I2, GetSubUnitText(m_source.record));
}

void MBusAttributeFunctions::GetTariff(VARIANT& value, WORD& quality) const
{
    DeliverRecordAttribute(value, quality, VT_I4, GetTariffText(m_source.record));
}

void MBusAttributeFunctions::GetStorageNumber(VARIANT& value, WORD& quality) const
{
    DeliverRecordAttribute(value, quality, VT_I4, GetStorageText(m_source.record));
}

std::string MBusAttributeFunctions::VifText() const
{
    // Pick chooses between the walk's two texts by the tag's UnitCodes flag; the walk reads the
    // device-text files again on each call.
    return GetVifText(m_source.record, m_source.header, m_files).Pick(m_source.tag.HasFlag(MBusTagFlag::UnitCodes));
}

void MBusAttributeFunctions::GetUnit(VARIANT& value, WORD& quality) const
{
    // Text only; the unit has no numeric form.
    if (IsText(m_source.tag.canonicalType, quality))
        SetVariantText(value, VifText());
}

std::string MBusAttributeFunctions::FullDescriptionHeading()
{
    // The heading goes through the same padding as the data lines, so each title lines up with its
    // cell.
    std::string titles[std::size(Cells)];
    for (size_t i = 0; i < std::size(Cells); ++i)
        titles[i] = Cells[i].title;
    return DescriptionLine(titles, LastCellTitle);
}

void MBusAttributeFunctions::GetFullDescription(VARIANT& value, WORD& quality) const
{
    if (!IsText(m_source.tag.canonicalType, quality))
        return;
    const int number = m_source.tag.recordNumber;
    // Record number 0 names no record and delivers the heading line instead.
    if (number == 0)
        return SetVariantText(value, FullDescriptionHeading());
    const MBusRecord& record = m_source.record;
    // The cell order follows Cells: DR plus the record number, the three DIF texts, data type,
    // function, then the decoded value.
    const std::string cells[std::size(Cells)] = {
        "DR" + std::to_string(number),     GetSubUnitText(record),  GetTariffText(record),
        GetStorageText(record),            GetDataTypeName(record), GetFunctionText(record),
        MBusValueTexts(m_source.tag).DecodeValueToStr(record).text,
    };
    // A special record number of 0 means none was found: nothing is marked.
    const bool marked = m_source.marksSpecialRecords && m_source.specialRecordNumber > 0 &&
                        number >= m_source.specialRecordNumber;
    // Example: special record 5 with marking on gives record 7 a last cell of "P_" followed by the
    // VIF text, while record 4 gets no mark.
    SetVariantText(value, DescriptionLine(cells, (marked ? SpecialRecordMark : "") + VifText()));
}

void MBusAttributeFunctions::GetRecordBytes(VARIANT& value, WORD& quality) const
{
    const VARTYPE type = m_source.tag.canonicalType;
    // A fixed-structure telegram has no records to slice, so every type is a configuration error.
    if (m_source.fixedStructure)
    {
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    const bool bcd = m_source.tag.HasFlag(MBusTagFlag::RecordBytesBcd);
    const bool keepZeros = m_source.tag.HasFlag(MBusTagFlag::KeepBcdZeros);
    // Column 24 is a byte count for text tags and a bit number for VT_BOOL.
    const int column24 = m_source.tag.bitNumberOrDateForm;
    int count = 0;
    switch (type)
    {
    // Number types read their own width in bytes; VT_BOOL reads one byte.
    case VT_I1: case VT_UI1: case VT_BOOL: count = 1; break;
    case VT_I2: case VT_UI2: count = 2; break;
    case VT_I4: case VT_UI4: count = 4; break;
    case VT_BSTR:
        count = static_cast<WORD>(column24);
        // BCD text is limited to counts of 1, 2, 3, 4 or 6 bytes; any other count is a
        // configuration error.
        if (bcd && count != 1 && count != 2 && count != 3 && count != 4 && count != 6)
        {
            quality = OPC_QUALITY_CONFIG_ERROR;
            return;
        }
        break;
    default:
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    // Only bytes of the record are read; the sum is taken in 64 bits.
    const MBusRecord& record = m_source.record;
    const long long offset = m_source.byteOffset;
    // A negative offset or a slice past the record end gives bad quality: offset 10 with count 4
    // fails on a 12-byte record, since 14 > 12.
    if (offset < 0 || offset + count > record.length)
    {
        quality = OPC_QUALITY_BAD;
        return;
    }
    const BYTE* bytes = record.bytes + offset;
    if (type == VT_BSTR)
    {
        if (bcd)
            return SetVariantText(value, MBusBcdReader::ReadUnsigned(bytes, count).Text(keepZeros));
        std::string text;
        char hex[4];
        // The bytes in record order as uppercase hex pairs: 0x12, 0xAB gives "12AB"; a count of 0
        // gives an empty text.
        for (int i = 0; i < count; ++i)
        {
            std::snprintf(hex, sizeof hex, "%.2X", bytes[i]);
            text += hex;
        }
        return SetVariantText(value, text);
    }
    if (type == VT_BOOL)
    {
        // Column 24 outside 0..7 names no bit of the byte, so the quality is bad rather than the
        // value false.
        if (column24 < 0 || column24 > MaxBitOfByte)
        {
            quality = OPC_QUALITY_BAD;
            return;
        }
        V_VT(&value) = VT_BOOL;
        // The bit is stored as 0 or 1: bit 3 of 0x08 gives 1.
        V_BOOL(&value) = static_cast<VARIANT_BOOL>((bytes[0] >> column24) & 1);
        return;
    }
    // The BCD flag acts only on unsigned types, and signed types fall through to the binary read.
    // The BCD magnitude goes out as VT_UI4 whatever the tag's width.
    if (bcd && (type == VT_UI1 || type == VT_UI2 || type == VT_UI4))
    {
        const MBusBcdNumber number = MBusBcdReader::ReadUnsigned(bytes, count);
        if (!number.valid)
        {
            quality = OPC_QUALITY_BAD;
            return;
        }
        return SetIntegerVariant(value, VT_UI4, static_cast<std::int64_t>(number.magnitude));
    }
    std::uint32_t raw = 0;
    // Little endian, with the last byte most significant: bytes 0x34, 0x12 give 0x1234.
    for (int i = count - 1; i >= 0; --i)
        raw = raw << 8 | bytes[i];
    std::int64_t number = raw;
    // Signed types are sign-extended from their width: 0xFF, 0xFF gives -1 as VT_I2 and 65535 as
    // VT_UI2.
    if (type == VT_I1)
        number = static_cast<signed char>(raw);
    else if (type == VT_I2)
        number = static_cast<SHORT>(raw);
    else if (type == VT_I4)
        number = static_cast<LONG>(raw);
    SetIntegerVariant(value, type, number);
}

bool MBusAttributeFunctions::HeaderHolds(int lastIndex, WORD& quality) const
{
    // lastIndex is the highest index the caller will read; the variable structure checks the
    // header, the fixed one the whole telegram.
    const MBusRecord& header = m_source.fixedStructure ? m_source.record : m_source.header;
    if (header.Has(lastIndex))
        return true;
    quality = OPC_QUALITY_BAD;
    return false;
}

BYTE MBusAttributeFunctions::HeaderByte(int index) const
{
    // No bounds check here; each caller first passes HeaderHolds for the highest byte it reads.
    return m_source.fixedStructure ? m_source.record.At(index) : m_source.header.At(index);
}

std::string MBusAttributeFunctions::IdentNumberText(bool& valid) const
{
    // Reads IdentSize bytes as BCD with no bounds check of its own, relying on the caller's
    // HeaderHolds. The digits are returned even when valid comes back false.
    const int first = m_source.fixedStructure ? MBusFixedFrame::Ident : MBusVariableHeader::Ident;
    const BYTE* bytes = (m_source.fixedStructure ? m_source.record : m_source.header).bytes + first;
    const MBusBcdNumber number = MBusBcdReader::ReadUnsigned(bytes, IdentSize);
    valid = number.valid;
    return number.digits;
}

void MBusAttributeFunctions::GetIdentNumber(VARIANT& value, WORD& quality) const
{
    if (!IsTextOr(m_source.tag.canonicalType, VT_I4, quality))
        return;
    const int first = m_source.fixedStructure ? MBusFixedFrame::Ident : MBusVariableHeader::Ident;
    if (!HeaderHolds(first + IdentSize - 1, quality))
        return;
    bool valid = false;
    const std::string text = IdentNumberText(valid);
    // A text tag gets the digits even when the BCD is invalid; only the number form rejects them.
    if (m_source.tag.canonicalType == VT_BSTR)
        return SetVariantText(value, text);
    if (!valid)
    {
        quality = OPC_QUALITY_BAD;
        return;
    }
    SetLong(value, TextToInt32(text));
}

void MBusAttributeFunctions::GetManufacturer(VARIANT& value, WORD& quality) const
{
    // The fixed structure has no manufacturer field here: "N/A " for text tags, a configuration
    // error for numbers. Version and signature below work the same way.
    if (m_source.fixedStructure)
        return DeliverRecordAttribute(value, quality, VT_I2, "");
    if (!IsTextOr(m_source.tag.canonicalType, VT_I2, quality) ||
        !HeaderHolds(MBusVariableHeader::Manufacturer + 1, quality))
        return;
    // The code is the two header bytes, low byte first. Text tags get it as letters; number tags
    // get its 16 bits in a SHORT, so codes above 0x7FFF read as negative.
    const WORD code = static_cast<WORD>(HeaderByte(MBusVariableHeader::Manufacturer) |
                                        HeaderByte(MBusVariableHeader::Manufacturer + 1) << 8);
    if (m_source.tag.canonicalType == VT_BSTR)
        SetVariantText(value, ManufacturerToLetters(code));
    else
        SetShort(value, static_cast<SHORT>(code));
}

void MBusAttributeFunctions::GetVersion(VARIANT& value, WORD& quality) const
{
    if (m_source.fixedStructure)
        return DeliverRecordAttribute(value, quality, VT_I2, "");
    if (!IsTextOr(m_source.tag.canonicalType, VT_I2, quality) || !HeaderHolds(MBusVariableHeader::Version, quality))
        return;
    const BYTE version = HeaderByte(MBusVariableHeader::Version);
    // Text is two lowercase hex digits: version 0x1C gives "1c".
    if (m_source.tag.canonicalType == VT_BSTR)
        SetVariantText(value, Hex2(version));
    else
        SetShort(value, version);
}

int MBusAttributeFunctions::FixedMedium() const
{
    // The bits of MediumUnit1 above MediumShift form the low part, and those of MediumUnit2,
    // shifted left by two, form the high part.
    return (m_source.record.At(MBusFixedFrame::MediumUnit1) >> MBusFixedFrame::MediumShift) |
           (m_source.record.At(MBusFixedFrame::MediumUnit2) >> MBusFixedFrame::MediumShift) << 2;
}

std::string MBusAttributeFunctions::MediumText() const
{
    const bool fixed = m_source.fixedStructure;
    char key[4];
    // The key is two uppercase hex digits, looked up in MEDIA_FIXED or MEDIA_VARIABLE according to
    // the structure.
    std::snprintf(key, sizeof key, "%.2X", fixed ? FixedMedium() : HeaderByte(MBusVariableHeader::Medium));
    return m_files.Lookup(fixed ? DeviceTextSection::MediaFixed : DeviceTextSection::MediaVariable, key);
}

void MBusAttributeFunctions::GetMedium(VARIANT& value, WORD& quality) const
{
    const bool fixed = m_source.fixedStructure;
    if (!IsTextOr(m_source.tag.canonicalType, VT_I2, quality) ||
        !HeaderHolds(fixed ? MBusFixedFrame::MediumUnit2 : MBusVariableHeader::Medium, quality))
        return;
    if (m_source.tag.canonicalType == VT_BSTR)
        SetVariantText(value, MediumText());
    else
        SetShort(value, static_cast<SHORT>(fixed ? FixedMedium() : HeaderByte(MBusVariableHeader::Medium)));
}

void MBusAttributeFunctions::GetStatus(VARIANT& value, WORD& quality) const
{
    const VARTYPE type = m_source.tag.canonicalType;
    // VT_BOOL skips IsTextOr and reads one bit; any type other than text, VT_I2 or VT_BOOL is a
    // configuration error.
    if (type != VT_BOOL && !IsTextOr(type, VT_I2, quality))
        return;
    const int at = m_source.fixedStructure ? MBusFixedFrame::Status : MBusVariableHeader::Status;
    if (!HeaderHolds(at, quality))
        return;
    const BYTE status = HeaderByte(at);
    if (type == VT_BSTR)
        return SetVariantText(value, Hex2(status));
    if (type == VT_I2)
        return SetShort(value, status);
    // Bits 8 and up of the number name no bit of the byte.
    const int bit = static_cast<int>(static_cast<unsigned>(m_source.tag.bitNumberOrDateForm) % StatusBitModulus);
    V_VT(&value) = VT_BOOL;
    V_BOOL(&value) = static_cast<VARIANT_BOOL>(bit <= MaxBitOfByte ? (status >> bit) & 1 : 0);
}

void MBusAttributeFunctions::GetSignature(VARIANT& value, WORD& quality) const
{
    if (m_source.fixedStructure)
        return DeliverRecordAttribute(value, quality, VT_I2, "");
    if (!IsTextOr(m_source.tag.canonicalType, VT_I2, quality) ||
        !HeaderHolds(MBusVariableHeader::Signature + 1, quality))
        return;
    const BYTE low = HeaderByte(MBusVariableHeader::Signature);
    const BYTE high = HeaderByte(MBusVariableHeader::Signature + 1);
    // Text shows the high byte first: low 0x34 with high 0x12 gives "1234", and the number is
    // 0x1234.
    if (m_source.tag.canonicalType == VT_BSTR)
        SetVariantText(value, Hex2(high) + Hex2(low));
    else
        SetShort(value, static_cast<SHORT>(low | high << 8));
}

void MBusAttributeFunctions::GetHeaderSummary(VARIANT& value, WORD& quality) const
{
    if (!IsText(m_source.tag.canonicalType, quality) || !HeaderHolds(MBusVariableHeader::Signature + 1, quality))
        return;
    bool valid = false;
    const WORD manufacturer = static_cast<WORD>(HeaderByte(MBusVariableHeader::Manufacturer) |
                                                HeaderByte(MBusVariableHeader::Manufacturer + 1) << 8);
    // The fields are joined by blanks, the two signature bytes in header order with one trailing
    // blank; the ident digits go in whether or not the BCD was valid.
    const std::string summary = IdentNumberText(valid) + " " + ManufacturerToLetters(manufacturer) + " " +
                                Hex2(HeaderByte(MBusVariableHeader::Version)) + " " + MediumText() + " " +
                                Hex2(HeaderByte(MBusVariableHeader::AccessNumber)) + " " +
                                Hex2(HeaderByte(MBusVariableHeader::Status)) + " " +
                                Hex2(HeaderByte(MBusVariableHeader::Signature)) +
                                Hex2(HeaderByte(MBusVariableHeader::Signature + 1)) + " ";
    SetVariantText(value, summary);
}

std::string MBusAttributeFunctions::GetFixedUnitText() const
{
    const int number = m_source.tag.recordNumber;
    const MBusRecord& frame = m_source.record;
    BYTE code = 0;
    // Only the two counter record numbers name a unit byte; any other record number, or a missing
    // byte, uses code 0.
    if (number == MBusFixedFrame::Counter1Record && frame.Has(MBusFixedFrame::MediumUnit1))
        code = frame.At(MBusFixedFrame::MediumUnit1) & MBusFixedFrame::UnitMask;
    else if (number == MBusFixedFrame::Counter2Record && frame.Has(MBusFixedFrame::MediumUnit2))
        code = frame.At(MBusFixedFrame::MediumUnit2) & MBusFixedFrame::UnitMask;
    const std::string key = Hex2(code);
    // With UnitCodes the code itself comes back, so unit code 0x05 gives "VIF_FIXED05 "; otherwise
    // its text from the VIF_FIXED section.
    if (m_source.tag.HasFlag(MBusTagFlag::UnitCodes))
        return std::string(DeviceTextSection::VifFixed) + key + " ";
    return m_files.Lookup(DeviceTextSection::VifFixed, key);
}

void MBusAttributeFunctions::GetFixedUnit(VARIANT& value, WORD& quality) const
{
    if (IsText(m_source.tag.canonicalType, quality) && HeaderHolds(MBusFixedFrame::MediumUnit2, quality))
        SetVariantText(value, GetFixedUnitText());
}

void MBusAttributeFunctions::GetFixedHeaderSummary(VARIANT& value, WORD& quality) const
{
    if (!IsText(m_source.tag.canonicalType, quality) || !HeaderHolds(MBusFixedFrame::MediumUnit2, quality))
        return;
    bool valid = false;
    // Manufacturer and version each print "N/A ", which carries its own blank, and the signature
    // field is "N/A " too.
    const std::string summary = IdentNumberText(valid) + " " + NotAvailable + NotAvailable + MediumText() + " " +
                                Hex2(HeaderByte(MBusFixedFrame::AccessNumber)) + " " +
                                Hex2(HeaderByte(MBusFixedFrame::Status)) + " " + NotAvailable;
    SetVariantText(value, summary);
}

void MBusAttributeFunctions::GetFixedFullDescription(VARIANT& value, WORD& quality) const
{
    if (!IsText(m_source.tag.canonicalType, quality))
        return;
    const int number = m_source.tag.recordNumber;
    if (number == 0)
        return SetVariantText(value, FullDescriptionHeading());
    const MBusRecord& frame = m_source.record;
    // The counters must be in the frame before the status bit or the value is read; otherwise the
    // quality is bad.
    if (!FixedFrameHoldsCounters(frame))
    {
        quality = OPC_QUALITY_BAD;
        return;
    }
    // The status bit picks the data-type cell: set means binary counters, shown as "Long", clear
    // gives "Bcd".
    const bool binary = (frame.At(MBusFixedFrame::Status) & MBusFixedFrame::StatusBinaryCounters) != 0;
    const std::string cells[std::size(Cells)] = {
        "DR" + std::to_string(number), NotAvailable, NotAvailable, NotAvailable, binary ? "Long" : "Bcd",
        NotAvailable, MBusValueTexts(m_source.tag).FormatFixedCounter(frame).text,
    };
    SetVariantText(value, DescriptionLine(cells, GetFixedUnitText()));
}
