/*
 * Decodes a record's data field into a VARIANT of the tag's canonical type. Every record decoder
 * funnels into Decode, which crosses the DIF data-field code with the type's column in
 * DecodeTable. The cell then leaves the VARIANT empty, decodes the field's little-endian bytes
 * directly, goes through the record's value text from MBusValueTexts, or reports a configuration
 * error. The scaled forms always go through the text and hand back VT_R8. Fixed-structure counters
 * are read at fixed offsets of the whole frame, as binary or BCD according to the status byte.
 */
#include "mbus/decoding/MBusDataFieldDecoder.h"

#include "mbus/config/MBusTagFlags.h"
#include "mbus/decoding/DecimalTextNumbers.h"
#include "mbus/decoding/IntegerVariant.h"
#include "mbus/decoding/LittleEndianField.h"
#include "mbus/decoding/MBusBcdReader.h"
#include "mbus/decoding/MBusValueTexts.h"
#include "mbus/decoding/VariantText.h"
#include "opcserver/base/OPCUtilsBase.h"

#include <cstring>
#include <limits>

namespace {

// The canonical types a decoder can serve, in the column order of the table below.
constexpr VARTYPE ServedTypes[] = {VT_I2,  VT_I4, VT_R4,  VT_R8,  VT_BSTR, VT_BOOL,
                                   VT_I1,  VT_UI1, VT_UI2, VT_UI4, VT_I8,   VT_UI8};
// Twelve columns; each DecodeTable row holds one character per served type, so a new type needs a
// new column in every row.
constexpr int ServedTypeCount = sizeof ServedTypes / sizeof ServedTypes[0];

// What each decoder (row: DIF data-field code) does for each canonical type: 'd' the
// field's bits widened with or without sign, 't' through the value text, 'e' empty with
// good quality, '4' configuration error.
constexpr const char* DecodeTable[16] = {
    //  I2 I4 R4 R8 BS BO I1 U1 U2 U4 I8 U8
    "eeeeteeeeeee", // 0x0 no data
    "ddtttddddd44", // 0x1 Int8
    "ddttt444dd44", // 0x2 Int16
    "4dttt4444d44", // 0x3 Int24
    "4dttt4444d44", // 0x4 Int32
    "44ddt4444444", // 0x5 Real32: VT_R8 takes the float itself
    "444tt44444dd", // 0x6 Int48
    "444tt44444dd", // 0x7 Int64
    "4444t4444444", // 0x8 selection
    "ttttt4tttt44", // 0x9 BCD2
    "ttttt444tt44", // 0xA BCD4
    "4tttt4444t44", // 0xB BCD6
    "4tttt4444t44", // 0xC BCD8
    "4444t4444444", // 0xD variable length
    "444tt44444dd", // 0xE BCD12
    "4444t4444444", // 0xF special
};

constexpr int Int48Code = 0x6;
constexpr int Int64Code = 0x7;
constexpr int Bcd12Code = 0xE;
constexpr int Real32Code = 0x5;
constexpr int BoolBitMask = 0x1F;
constexpr int BitsPerByte = 8;

// Linear search that returns -1 for any type outside ServedTypes, which Decode then treats as a
// configuration error.
int ServedTypeColumn(VARTYPE type) noexcept
{
    for (int i = 0; i < ServedTypeCount; ++i)
        if (ServedTypes[i] == type)
            return i;
    return -1;
}

bool IsUnsignedInteger(VARTYPE type) noexcept
{
    return type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UI8;
}

}

// Only the low nibble of the DIF picks the table row; a record without even a DIF byte is bad, not
// a configuration error.
void MBusDataFieldDecoder::DecodeRecordValue(VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    if (!record.Has(0)) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    Decode(record.At(0) & 0x0F, value, quality, record);
}

void MBusDataFieldDecoder::DecodeScaledRecordValue(VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    // A missing DIF gives -1, which fails the code test below and so counts as a configuration
    // error.
    int code = record.Has(0) ? record.At(0) & 0x0F : -1;
    if (!m_settings.ScalingActive() || (code != Int48Code && code != Int64Code && code != Bcd12Code)) {
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    DecodeScaled(value, quality, record);
}

// Each of these decodes by its own named code and ignores the record's DIF, so the configured
// function, not the record, picks the table row.
void MBusDataFieldDecoder::DecodeNoData(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x0, v, q, r); }
void MBusDataFieldDecoder::DecodeInt8(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x1, v, q, r); }
void MBusDataFieldDecoder::DecodeInt16(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x2, v, q, r); }
void MBusDataFieldDecoder::DecodeInt24(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x3, v, q, r); }
void MBusDataFieldDecoder::DecodeInt32(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x4, v, q, r); }
void MBusDataFieldDecoder::DecodeReal32(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x5, v, q, r); }
void MBusDataFieldDecoder::DecodeInt48(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x6, v, q, r); }
void MBusDataFieldDecoder::DecodeInt64(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x7, v, q, r); }
void MBusDataFieldDecoder::DecodeSelection(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x8, v, q, r); }
void MBusDataFieldDecoder::DecodeBcd2(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0x9, v, q, r); }
void MBusDataFieldDecoder::DecodeBcd4(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xA, v, q, r); }
void MBusDataFieldDecoder::DecodeBcd6(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xB, v, q, r); }
void MBusDataFieldDecoder::DecodeBcd8(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xC, v, q, r); }
void MBusDataFieldDecoder::DecodeVariableLength(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xD, v, q, r); }
void MBusDataFieldDecoder::DecodeBcd12(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xE, v, q, r); }
void MBusDataFieldDecoder::DecodeSpecial(VARIANT& v, WORD& q, const MBusRecord& r) const { Decode(0xF, v, q, r); }

// The three scaled forms share one path; unlike DecodeScaledRecordValue, they do not check the
// data-field code here.
void MBusDataFieldDecoder::DecodeScaledInt48(VARIANT& v, WORD& q, const MBusRecord& r) const { DecodeScaled(v, q, r); }
void MBusDataFieldDecoder::DecodeScaledInt64(VARIANT& v, WORD& q, const MBusRecord& r) const { DecodeScaled(v, q, r); }
void MBusDataFieldDecoder::DecodeScaledBcd12(VARIANT& v, WORD& q, const MBusRecord& r) const { DecodeScaled(v, q, r); }

void MBusDataFieldDecoder::Decode(int dataFieldCode, VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    int column = ServedTypeColumn(m_settings.canonicalType);
    // E.g. an Int16 record (code 0x2) for a VT_UI4 tag lands in column 9, cell 'd'; for a VT_I8
    // tag it lands in column 10, cell '4'.
    char cell = column < 0 ? '4' : DecodeTable[dataFieldCode][column];
    switch (cell) {
    // The VARIANT is left untouched and the quality stays as preset, which gives an empty value
    // with good quality.
    case 'e':
        return;
    case 't':
        DecodeThroughText(value, quality, record);
        return;
    case 'd': {
        int size = DataFieldSize(dataFieldCode);
        // The data field is the record's last size bytes, as the pointer below takes them; a
        // record that HoldsDataField rejects is bad.
        if (!MBusRecordLayout(record).HoldsDataField(size)) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        DecodeDirect(dataFieldCode, value, quality, record.bytes + record.length - size);
        return;
    }
    default:
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
}

void MBusDataFieldDecoder::DecodeDirect(int dataFieldCode, VARIANT& value, WORD& quality, const BYTE* field) const
{
    VARTYPE type = m_settings.canonicalType;
    int size = DataFieldSize(dataFieldCode);
    // BCD12 is reached directly only for VT_I8 and VT_UI8; a negative BCD number cannot fill an
    // unsigned type, so it is bad.
    if (dataFieldCode == Bcd12Code) {
        MBusBcdNumber number = MBusBcdReader::ReadSigned(field, size);
        if (!number.valid || (number.negative && IsUnsignedInteger(type))) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        SetIntegerVariant(value, type, number.Value());
        return;
    }
    std::uint64_t bits = ReadLittleEndian(field, size);
    // Direct only for VT_R4 and VT_R8: the low 32 bits are reinterpreted as an IEEE float, and
    // VT_R8 widens it; e.g. bytes 00 00 80 3F give 1.0.
    if (dataFieldCode == Real32Code) {
        float real;
        auto bits32 = static_cast<std::uint32_t>(bits);
        std::memcpy(&real, &bits32, sizeof real);
        V_VT(&value) = type;
        if (type == VT_R4)
            V_R4(&value) = real;
        else
            V_R8(&value) = real;
        return;
    }
    if (type == VT_BOOL) {
        int bit = m_settings.bitNumberOrDateForm & BoolBitMask;
        // Only bit numbers 0-7 are tested; any of 8-31 reads as clear, e.g. bit number 9 gives 0,
        // or 1 with InvertBool.
        bool set = bit < BitsPerByte && ((bits >> bit) & 1) != 0;
        if (m_settings.HasFlag(MBusTagFlag::InvertBool))
            set = !set;
        // 1 or 0, not VARIANT_TRUE: readers of these tags take the bit as a number.
        V_VT(&value) = VT_BOOL;
        V_BOOL(&value) = set ? 1 : 0;
        return;
    }
    // Unsigned types take the raw bits and signed types the sign-extended value; e.g. Int16 bytes
    // FF FF give -1 as VT_I2 and 65535 as VT_UI2.
    SetIntegerVariant(value, type, IsUnsignedInteger(type) ? static_cast<std::int64_t>(bits) : SignExtend(bits, size));
}

void MBusDataFieldDecoder::DecodeThroughText(VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    // A value text that MBusValueTexts marks invalid makes the value bad, whatever the type.
    MBusValueText text = MBusValueTexts(m_settings).DecodeValueToStr(record);
    if (!text.valid) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    VARTYPE type = m_settings.canonicalType;
    switch (type) {
    case VT_BSTR:
        SetVariantText(value, text.text);
        return;
    case VT_R8:
        V_VT(&value) = VT_R8;
        V_R8(&value) = TextToDouble(text.text);
        return;
    case VT_R4:
        V_VT(&value) = VT_R4;
        V_R4(&value) = static_cast<float>(TextToInt64(text.text));
        return;
    default: {
        // Integer types read the text as a 32-bit number held at its limits, then narrow it; a
        // negative text for an unsigned type, e.g. "-3" for VT_UI2, is bad.
        std::int32_t number = TextToInt32(text.text);
        if (number < 0 && IsUnsignedInteger(type)) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        SetIntegerVariant(value, type, number);
        return;
    }
    }
}

void MBusDataFieldDecoder::DecodeScaled(VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    // Only VT_I4 and VT_UI4 tags have a scaled form; any other canonical type is a configuration
    // error.
    if (m_settings.canonicalType != VT_I4 && m_settings.canonicalType != VT_UI4) {
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    MBusValueText text = MBusValueTexts(m_settings).DecodeValueToStr(record);
    if (!text.valid) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    // The VARIANT is VT_R8 even though the tag is a 32-bit integer, so a fraction survives, e.g.
    // "12.5" gives 12.5.
    V_VT(&value) = VT_R8;
    V_R8(&value) = TextToDouble(text.text);
}

void MBusDataFieldDecoder::DecodeFixedCounter(VARIANT& value, WORD& quality, const MBusRecord& frame) const
{
    VARTYPE type = m_settings.canonicalType;
    // Only these five types are served; the type check comes before the frame check, so a wrong
    // type is reported even for a short frame.
    if (type != VT_I4 && type != VT_UI4 && type != VT_R4 && type != VT_R8 && type != VT_BSTR) {
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    if (!FixedFrameHoldsCounters(frame)) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    const BYTE* field = frame.bytes + FixedCounterOffset(m_settings.recordNumber);
    // Status bit 0 set means binary counters; clear means BCD.
    bool binary = (frame.At(MBusFixedFrame::Status) & MBusFixedFrame::StatusBinaryCounters) != 0;
    std::int64_t number;
    if (binary) {
        auto bits = static_cast<std::uint32_t>(ReadLittleEndian(field, MBusFixedFrame::CounterSize));
        // VT_UI4 takes the 32 bits as they are and skips the range check below.
        if (type == VT_UI4) {
            SetIntegerVariant(value, type, bits);
            return;
        }
        // Otherwise the bits count as signed 32-bit unless UnsignedIntegers is set; e.g. FF FF FF
        // FF gives -1, or 4294967295 with the flag.
        number = m_settings.HasFlag(MBusTagFlag::UnsignedIntegers) ? std::int64_t{bits} : std::int64_t{static_cast<std::int32_t>(bits)};
    } else {
        // A BCD counter may carry the 0xF sign nibble in its top byte; any other nibble above 9
        // makes the value bad.
        MBusBcdNumber bcd = MBusBcdReader::ReadSigned(field, MBusFixedFrame::CounterSize);
        if (!bcd.valid) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        number = bcd.Value();
    }
    switch (type) {
    case VT_BSTR:
        // The text is formatted from the whole frame, not from number; for BCD only the validity
        // check above can stop it first.
        SetVariantText(value, MBusValueTexts(m_settings).FormatFixedCounter(frame).text);
        return;
    case VT_R8:
        V_VT(&value) = VT_R8;
        V_R8(&value) = static_cast<double>(number);
        return;
    case VT_R4:
        V_VT(&value) = VT_R4;
        V_R4(&value) = static_cast<float>(number);
        return;
    default:
        // VT_I4 accepts -2147483648..2147483647 and VT_UI4 (reached here only from BCD)
        // 0..4294967295; e.g. an unsigned binary 4294967295 for VT_I4 is bad.
        if (number < (type == VT_UI4 ? 0 : std::numeric_limits<std::int32_t>::min()) ||
            number > (type == VT_UI4 ? std::int64_t{std::numeric_limits<std::uint32_t>::max()}
                                     : std::int64_t{std::numeric_limits<std::int32_t>::max()})) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        SetIntegerVariant(value, type, number);
        return;
    }
}
