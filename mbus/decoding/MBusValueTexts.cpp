/*
 * Turns one data record's data field into display text. DecodeValueToStr builds an
 * MBusRecordLayout for the DIF, the VIF and the data start. It answers codes 0x0, 0x8, 0xD and 0xF
 * at once. For every other code it checks that the record holds the field, then passes the field's
 * last bytes to a formatter chosen by the code and, for codes 2, 3, 4 and 6, by the VIF. The
 * settings decide signedness, BCD zeros and day- or month-first dates. FormatFixedCounter reuses
 * the same integer and BCD formatters for fixed-structure frames.
 */
#include "mbus/decoding/MBusValueTexts.h"

#include "mbus/config/MBusTagFlags.h"
#include "mbus/decoding/LittleEndianField.h"
#include "mbus/decoding/MBusBcdReader.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr BYTE DateVif = 0x6C;       // type G
constexpr BYTE DateTimeVif = 0x6D;   // types J, F, I by the field size
constexpr BYTE LargestTextLvar = 0xBF;
constexpr int FirstYearOfCentury = 2000;

// Formats into a 64-byte buffer; every format used here is far shorter, and snprintf truncates
// anything longer.
template <typename... Numbers>
std::string Printf(const char* format, Numbers... numbers)
{
    char text[64];
    std::snprintf(text, sizeof text, format, numbers...);
    return text;
}

}

MBusValueText MBusValueTexts::DecodeValueToStr(const MBusRecord& record) const
{
    MBusRecordLayout layout(record);
    int code = layout.DataFieldCode();
    switch (code) {
    case 0x0:
        return {"N/A (0x00)"};
    case 0x8:
        return {"N/A (0x08)"};
    case 0xD:
        return {FormatLvarText(record)};
    case 0xF:
        // Code 0xF covers the special DIFs, each matched on the whole DIF byte rather than on the
        // code alone.
        if (layout.Dif() == ManufacturerSpecificDif)
            return {"N/A (0x0F)"};
        if (layout.Dif() == MoreRecordsFollowDif)
            return {"N/A (0x1F)"};
        if (layout.Dif() == IdleFillerDif)
            return {""};
        return {"N/A Special"};
    default:
        break;
    }
    int size = DataFieldSize(code);
    // The field is taken from the record's end, so only its length after the data start is
    // checked. A record that is too short gives an empty text marked not valid.
    if (!layout.HoldsDataField(size))
        return {"", false};
    const BYTE* field = record.bytes + record.length - size;
    // Bit 7 is the extension bit; masking it lets a VIF followed by VIFEs still select the date
    // formats.
    BYTE vif = layout.Vif() & 0x7F;
    switch (code) {
    case 0x2:
        return {vif == DateVif ? FormatDateG(field) : FormatInteger(field, size)};
    case 0x3:
        return {vif == DateTimeVif ? FormatTimeJ(field) : FormatInteger(field, size)};
    case 0x4:
        return {vif == DateTimeVif ? FormatDateTimeF(field) : FormatInteger(field, size)};
    case 0x5:
        return {FormatReal32(field)};
    case 0x6:
        return {vif == DateTimeVif ? FormatDateTimeI(field) : FormatInteger(field, size)};
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xE:
        return FormatBcd(field, size);
    default:
        return {FormatInteger(field, size)};
    }
}

std::string MBusValueTexts::FormatInteger(const BYTE* field, int size) const
{
    std::uint64_t value = ReadLittleEndian(field, size);
    if (m_settings.HasFlag(MBusTagFlag::UnsignedIntegers))
        return std::to_string(value);
    return std::to_string(SignExtend(value, size));
}

std::string MBusValueTexts::FormatReal32(const BYTE* field)
{
    float value;
    auto bits = static_cast<std::uint32_t>(ReadLittleEndian(field, 4));
    std::memcpy(&value, &bits, sizeof value);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

MBusValueText MBusValueTexts::FormatBcd(const BYTE* field, int size) const
{
    MBusBcdNumber number = MBusBcdReader::ReadSigned(field, size);
    return {number.Text(m_settings.HasFlag(MBusTagFlag::KeepBcdZeros)), number.valid};
}

std::string MBusValueTexts::FormatDateG(const BYTE* field) const
{
    // Type G: the day is the low five bits of byte 0 and the month the low nibble of byte 1. The
    // year's high bits are byte 1's top nibble and its low three bits are byte 0's top three.
    // Bytes 0x21 0x15 give day 1, month 5 and year 1*8 + 1 = 9.
    int day = field[0] & 0x1F;
    int month = field[1] & 0x0F;
    int year = (field[1] >> 4) * 8 + (field[0] >> 5);
    // Month-first prints "20" and a two-digit year, while day-first prints two digits only:
    // 05/01/2009 against 01.05.09.
    if (m_settings.MonthFirstDates())
        return Printf("%02d/%02d/20%02d", month, day, year);
    return Printf("%02d.%02d.%02d", day, month, year);
}

std::string MBusValueTexts::FormatTimeJ(const BYTE* field)
{
    // Byte 0 holds the seconds, byte 1 the minutes and byte 2 the hours; the text runs from hour
    // down.
    return Printf("%02d:%02d:%02d", field[2] & 0x1F, field[1] & 0x3F, field[0] & 0x3F);
}

std::string MBusValueTexts::FormatDateTimeF(const BYTE* field) const
{
    int minute = field[0] & 0x3F;
    int hour = field[1] & 0x1F;
    int day = field[2] & 0x1F;
    int month = field[3] & 0x0F;
    int year = (field[3] >> 4) * 8 + (field[2] >> 5);
    if (m_settings.MonthFirstDates())
        return Printf("%02d/%02d/20%02d %02d:%02d:00", month, day, year, hour, minute);
    return Printf("%02d.%02d.%02d %02d:%02d", day, month, year, hour, minute);
}

std::string MBusValueTexts::FormatDateTimeI(const BYTE* field) const
{
    int second = field[0] & 0x3F;
    int minute = field[1] & 0x3F;
    int hour = field[2] & 0x1F;
    int day = field[3] & 0x1F;
    int month = field[4] & 0x0F;
    // The same year bits as type F plus FirstYearOfCentury, so year 9 prints as 2009.
    int year = FirstYearOfCentury + (field[4] >> 4) * 8 + (field[3] >> 5);
    if (m_settings.MonthFirstDates())
        return Printf("%02d/%02d/%04d %02d:%02d:%02d", month, day, year, hour, minute, second);
    return Printf("%02d.%02d.%04d %02d:%02d:%02d", day, month, year, hour, minute, second);
}

std::string MBusValueTexts::FormatLvarText(const MBusRecord& record)
{
    MBusRecordLayout layout(record);
    if (!layout.HasDataStart() || !record.Has(layout.DataStart()))
        return "";
    int lvarAt = layout.DataStart();
    BYTE lvar = record.At(lvarAt);
    // A length above LargestTextLvar is not treated as text; a placeholder is returned instead.
    if (lvar > LargestTextLvar)
        return "N/A (0x0D)";
    int first = lvarAt + 1;
    // A length running past the record's end is cut to the bytes present.
    int end = first + lvar < record.length ? first + lvar : record.length;
    std::string text(reinterpret_cast<const char*>(record.bytes + first), end - first);
    // Reversed so the last byte sent comes first: bytes "cba" give "abc".
    return std::string(text.rbegin(), text.rend());
}

MBusValueText MBusValueTexts::FormatFixedCounter(const MBusRecord& frame) const
{
    // The frame must hold both counters before the record number picks one of them.
    if (!FixedFrameHoldsCounters(frame))
        return {"", false};
    const BYTE* counter = frame.bytes + FixedCounterOffset(m_settings.recordNumber);
    // This is the same status bit that FixedDataType reports as "Long".
    if (frame.At(MBusFixedFrame::Status) & MBusFixedFrame::StatusBinaryCounters)
        return {FormatInteger(counter, MBusFixedFrame::CounterSize)};
    return FormatBcd(counter, MBusFixedFrame::CounterSize);
}
