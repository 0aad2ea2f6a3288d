// Records written as hex text and the decoders' results as comparable values.
#pragma once

#include "mbus/decoding/MBusDataFieldDecoder.h"
#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/decoding/MBusRecordLayout.h"
#include "platform/ComVariant.h"

#include <windows.h>

#include <string>
#include <vector>

// "04 13 D2 04" -> its bytes; blanks are optional.
std::vector<BYTE> HexBytes(const std::string& hex);

inline MBusRecord RecordOf(const std::vector<BYTE>& bytes)
{
    return MBusRecord{bytes.data(), static_cast<int>(bytes.size())};
}

inline MBusDecodeSettings SettingsOf(VARTYPE type, int flags = 0, int column24 = 0)
{
    MBusDecodeSettings settings;
    settings.canonicalType = type;
    settings.flags = flags;
    settings.bitNumberOrDateForm = column24;
    return settings;
}

// One decoder result: the quality, the delivered VARTYPE and the value as text
// ("" for VT_EMPTY, the number in decimal, the BSTR's text).
struct DecodeOutcome
{
    WORD quality;
    VARTYPE type;
    std::string value;
};

std::string VariantValueText(const VARIANT& value);

// Function 1 of a variable-structure record.
DecodeOutcome DecodeRecord(const MBusDecodeSettings& settings, const std::string& recordHex);

// Runs one decoder member on a fresh VARIANT with good quality.
template <typename Member>
DecodeOutcome RunDecoder(const MBusDecodeSettings& settings, Member member, const std::vector<BYTE>& bytes)
{
    CComVariant value;
    WORD quality = 0xC0;
    (MBusDataFieldDecoder(settings).*member)(value, quality, RecordOf(bytes));
    return DecodeOutcome{quality, V_VT(&value), VariantValueText(value)};
}

// A fixed-structure frame (CI 0x73): identification 12345678, access number 0x0A, the
// status, medium/unit bytes 0x00 and the two counters as hex text.
std::vector<BYTE> FixedFrame(BYTE status, const char* counter1, const char* counter2, BYTE lengthField = 0x13);
