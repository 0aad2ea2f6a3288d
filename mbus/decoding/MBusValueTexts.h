// The value text of a data record: its data field formatted by the DIF data-field code
// and, for dates and times, the VIF. What a VT_BSTR tag reads, and what the decoders turn
// back into numbers.
#pragma once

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

// Data-field size of each DIF data-field code; the variable length (0xD) counts as 0.
int DataFieldSize(int dataFieldCode) noexcept;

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

// Fixed data structure (CI 0x73): frame positions of what the decoders read.
inline constexpr int FixedFrameLengthField = 1;
inline constexpr BYTE FixedFrameMinLengthField = 0x13;
inline constexpr int FixedFrameStatus = 12;
inline constexpr int FixedFrameCounter1 = 15;
inline constexpr int FixedFrameCounter2 = 19;
inline constexpr int FixedFrameCounterSize = 4;
inline constexpr int FixedFrameMinLength = FixedFrameCounter2 + FixedFrameCounterSize;
inline constexpr BYTE FixedStatusBinaryCounters = 0x01;
inline constexpr int FixedCounter2Record = 2;

// The frame holds both counters: enough bytes and an L field that says so.
bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept;
// Position of the tag's counter: record number 2 the second, any other the first.
int FixedCounterOffset(int recordNumber) noexcept;
