/*
 * Dispatches a tag's Function number to a handler that fills the VARIANT and quality from one
 * record. FunctionEntries pairs each supported Function with one handler for the
 * variable-structure record and one for the fixed-structure frame, and FindEntry searches that
 * table row by row. The value and scaled Functions pass the work to an MBusDataFieldDecoder built
 * from the same settings, while the DIF and access-number Functions read single bytes here. The
 * handlers shown here write quality only when they fail, so a caller's preset good quality stands
 * on success, and an unknown Function falls back to ConfigurationError.
 */
#include "mbus/decoding/MBusFunctionTable.h"

#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/MBusDataFieldDecoder.h"
#include "mbus/decoding/MBusDifTexts.h"
#include "mbus/decoding/VariantText.h"
#include "opcserver/base/OPCUtilsBase.h"

#include <cstdio>
#include <string>

namespace {

using Handler = void (*)(const MBusDecodeSettings&, VARIANT&, WORD&, const MBusRecord&);

// The fixed structure has no field the DIF attributes describe.
constexpr char NotAvailableText[] = "N/A ";

// Leaves the VARIANT untouched, so the quality alone reports the failure.
void ConfigurationError(const MBusDecodeSettings&, VARIANT&, WORD& quality, const MBusRecord&)
{
    quality = OPC_QUALITY_CONFIG_ERROR;
}

void NotAvailable(const MBusDecodeSettings& settings, VARIANT& value, WORD& quality, const MBusRecord&)
{
    // Only a text tag can show the placeholder, so any other canonical type is a configuration
    // error.
    if (settings.canonicalType != VT_BSTR) {
        quality = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    SetVariantText(value, NotAvailableText);
}

void SetShort(VARIANT& value, int number)
{
    // The int is narrowed to SHORT; every caller here passes a byte or part of one (0-255), which
    // fits.
    V_VT(&value) = VT_I2;
    V_I2(&value) = static_cast<SHORT>(number);
}

// VT_I2 with the number or VT_BSTR with the text; other types are refused.
void ShortOrText(const MBusDecodeSettings& settings, VARIANT& value, WORD& quality, int number,
                 const std::string& text)
{
    if (settings.canonicalType == VT_I2)
        SetShort(value, number);
    else if (settings.canonicalType == VT_BSTR)
        SetVariantText(value, text);
    else
        quality = OPC_QUALITY_CONFIG_ERROR;
}

// Checks the index against the record's length before any At call, because At itself reads without
// a bound; a missing byte makes the read bad.
bool HoldsByte(const MBusRecord& record, int index, WORD& quality)
{
    if (record.Has(index))
        return true;
    quality = OPC_QUALITY_BAD;
    return false;
}

void VariableValue(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    // Each call builds a temporary decoder from the settings, so no decoder state carries from one
    // value to the next.
    MBusDataFieldDecoder(s).DecodeRecordValue(v, q, r);
}

void FixedValue(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    MBusDataFieldDecoder(s).DecodeFixedCounter(v, q, r);
}

void VariableScaledValue(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    MBusDataFieldDecoder(s).DecodeScaledRecordValue(v, q, r);
}

void VariableFunctionField(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    // The type is checked before the byte, so a misconfigured tag reports a configuration error
    // even when the record is too short to read.
    if (s.canonicalType != VT_I2 && s.canonicalType != VT_BSTR) {
        q = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    // Bits 4 and 5 of the DIF: DIF 0x24 gives (0x24 >> 4) & 3 = 2. The text form comes from
    // GetFunctionText instead of the number.
    if (HoldsByte(r, 0, q))
        ShortOrText(s, v, q, (r.At(0) >> 4) & 0x03, GetFunctionText(r));
}

void VariableDataType(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    if (s.canonicalType != VT_I2 && s.canonicalType != VT_BSTR) {
        q = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    // The low nibble of the DIF is the data-field code, so DIF 0x24 gives 4.
    if (HoldsByte(r, 0, q))
        ShortOrText(s, v, q, r.At(0) & 0x0F, GetDataTypeName(r));
}

void FixedDataType(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    if (s.canonicalType != VT_BSTR) {
        q = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    // The status byte of the fixed frame decides between binary and BCD counters.
    if (HoldsByte(r, MBusFixedFrame::Status, q))
        SetVariantText(v, (r.At(MBusFixedFrame::Status) & MBusFixedFrame::StatusBinaryCounters) != 0 ? "Long" : "Bcd");
}

void AccessNumberAt(int index, const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    if (s.canonicalType != VT_I2 && s.canonicalType != VT_BSTR) {
        q = OPC_QUALITY_CONFIG_ERROR;
        return;
    }
    if (!HoldsByte(r, index, q))
        return;
    // Two hex digits and the terminator fit in four bytes. A byte 0x3A prints as "3a" for a text
    // tag, and a VT_I2 tag gets 58.
    char text[4];
    std::snprintf(text, sizeof text, "%.2x", r.At(index));
    ShortOrText(s, v, q, r.At(index), text);
}

void VariableAccessNumber(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    AccessNumberAt(MBusVariableHeader::AccessNumber, s, v, q, r);
}

void FixedAccessNumber(const MBusDecodeSettings& s, VARIANT& v, WORD& q, const MBusRecord& r)
{
    AccessNumberAt(MBusFixedFrame::AccessNumber, s, v, q, r);
}

// One table row: the Function number and the handler for each answer structure.
struct FunctionEntry
{
    int function;
    Handler variable;
    Handler fixed;
};

// The record attribute and header texts (Functions 2-5, 8, 9, 16-20, 22, 23) are not
// decoded here: the extraction hands them to MBusAttributeFunctions.
constexpr FunctionEntry FunctionEntries[] = {
    {MBusFunction::Value, VariableValue, FixedValue},
    {MBusFunction::FunctionField, VariableFunctionField, NotAvailable},
    {MBusFunction::DataType, VariableDataType, FixedDataType},
    {MBusFunction::AccessNumber, VariableAccessNumber, FixedAccessNumber},
    {MBusFunction::ScaledWithoutForm, VariableScaledValue, ConfigurationError},
    {MBusFunction::ScaledIntegerPart, VariableScaledValue, ConfigurationError},
    {MBusFunction::ScaledFraction, VariableScaledValue, ConfigurationError},
};

// Linear search over a few rows; if a Function were listed twice, only its first row would ever be
// found.
const FunctionEntry* FindEntry(int function) noexcept
{
    for (const FunctionEntry& entry : FunctionEntries)
        if (entry.function == function)
            return &entry;
    return nullptr;
}

}

void MBusFunctionTable::GetVariableValue(int function, VARIANT& value, WORD& quality, const MBusRecord& record) const
{
    // A Function missing from the table is handled like one whose handler refuses it:
    // ConfigurationError runs with the same arguments.
    const FunctionEntry* entry = FindEntry(function);
    (entry != nullptr ? entry->variable : ConfigurationError)(m_settings, value, quality, record);
}

void MBusFunctionTable::GetFixedValue(int function, VARIANT& value, WORD& quality, const MBusRecord& frame) const
{
    // The same dispatch through the fixed-structure column; the whole frame goes where the record
    // would.
    const FunctionEntry* entry = FindEntry(function);
    (entry != nullptr ? entry->fixed : ConfigurationError)(m_settings, value, quality, frame);
}
