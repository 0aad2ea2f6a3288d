// The value text of a data record: its data field formatted by the DIF data-field code
// and, for dates and times, the VIF. What a VT_BSTR tag reads, and what the decoders turn
// back into numbers.
#pragma once

#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/MBusDecodeSettings.h"
#include "mbus/decoding/MBusRecordLayout.h"

#include <string>

// A value text. Not valid when the record is too short for its data field or holds an
// invalid BCD number; the text then is only for display, never a value.
struct MBusValueText
{
    std::string text;
    bool valid = true;
};

class MBusValueTexts
{
public:
    explicit MBusValueTexts(const MBusDecodeSettings& settings) noexcept : m_settings(settings) {}

    MBusValueText DecodeValueToStr(const MBusRecord& record) const;

    // The formatters take the data field, least significant byte first.
    // size bytes (1-8), signed or, with the unsigned-texts flag, unsigned.
    std::string FormatInteger(const BYTE* field, int size) const;
    static std::string FormatReal32(const BYTE* field);
    // size BCD bytes; a top nibble 0xF is the sign.
    MBusValueText FormatBcd(const BYTE* field, int size) const;
    std::string FormatDateG(const BYTE* field) const;
    static std::string FormatTimeJ(const BYTE* field);
    std::string FormatDateTimeF(const BYTE* field) const;
    std::string FormatDateTimeI(const BYTE* field) const;

    // A record of variable length: the characters after its LVAR, last one sent first.
    static std::string FormatLvarText(const MBusRecord& record);
    // The selected counter of a fixed-structure frame; not valid for a frame too short
    // to hold both counters.
    MBusValueText FormatFixedCounter(const MBusRecord& frame) const;

private:
    MBusDecodeSettings m_settings;
};
