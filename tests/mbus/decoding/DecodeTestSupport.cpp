/*
 * Helpers behind the decoder tests: HexBytes turns hex text into bytes, VariantValueText turns a
 * decoded VARIANT into comparable text, and FixedFrame builds a fixed-structure frame with a valid
 * checksum. DecodeRecord passes these bytes to RunDecoder with DecodeRecordValue.
 */
#include "DecodeTestSupport.h"

#include "mbus/decoding/VariantText.h"

#include <charconv>

std::vector<BYTE> HexBytes(const std::string& hex)
{
    std::vector<BYTE> bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ')
            digits += c;
    // Digits are taken in pairs, so an odd trailing digit is dropped: "0A 1" gives the single byte
    // 0x0A.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string VariantValueText(const VARIANT& value)
{
    char text[64];
    // VT_EMPTY maps to "" so a missing value matches an empty expected text, and any unlisted type
    // gives "?".
    switch (V_VT(&value)) {
    case VT_EMPTY: return "";
    case VT_BSTR: return VariantTextOf(value);
    // The cast through signed char keeps the sign whatever char's signedness, so 0xFF prints as
    // -1.
    case VT_I1: return std::to_string(static_cast<int>(static_cast<signed char>(V_I1(&value))));
    case VT_UI1: return std::to_string(V_UI1(&value));
    case VT_I2: return std::to_string(V_I2(&value));
    case VT_UI2: return std::to_string(V_UI2(&value));
    case VT_I4: return std::to_string(V_I4(&value));
    case VT_UI4: return std::to_string(V_UI4(&value));
    case VT_I8: return std::to_string(V_I8(&value));
    case VT_UI8: return std::to_string(V_UI8(&value));
    case VT_BOOL: return std::to_string(V_BOOL(&value));
    // Shortest round-trip forms: a float widened to double shows its extra digits.
    case VT_R4: return std::string(text, std::to_chars(text, text + sizeof text, V_R4(&value)).ptr);
    case VT_R8: return std::string(text, std::to_chars(text, text + sizeof text, V_R8(&value)).ptr);
    default: return "?";
    }
}

DecodeOutcome DecodeRecord(const MBusDecodeSettings& settings, const std::string& recordHex)
{
    return RunDecoder(settings, &MBusDataFieldDecoder::DecodeRecordValue, HexBytes(recordHex));
}

std::vector<BYTE> FixedFrame(BYTE status, const char* counter1, const char* counter2, BYTE lengthField)
{
    // The L field is overwritten by lengthField so that tests can give a wrong length. The default
    // 0x13 is 19, the bytes from C through the second counter: C, A, CI (3) + identification (4) +
    // access (1) + status (1) + medium/unit (2) + two counters (8).
    std::vector<BYTE> frame = HexBytes("68 13 13 68 08 05 73 78 56 34 12 0A");
    frame[1] = frame[2] = lengthField;
    frame.push_back(status);
    frame.push_back(0x00);
    frame.push_back(0x00);
    for (BYTE b : HexBytes(counter1))
        frame.push_back(b);
    for (BYTE b : HexBytes(counter2))
        frame.push_back(b);
    // The checksum is the sum modulo 256 of every byte from the C field, at index 4, through the
    // last counter byte. The stop byte 0x16 follows it.
    BYTE sum = 0;
    for (size_t i = 4; i < frame.size(); ++i)
        sum = static_cast<BYTE>(sum + frame[i]);
    frame.push_back(sum);
    frame.push_back(0x16);
    return frame;
}
