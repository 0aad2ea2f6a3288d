/*
 * Applies a tag's gain and offset to values read from a meter and removes them again from values a
 * client writes. ScaleReadValue takes one of three paths. Without active scaling it only reformats
 * numeric texts. For the three scaled Functions ApplyScaledIntegerForm turns the scaled real into
 * its integer part or its fraction digits. Any other value goes to ApplyByType, which scales it in
 * its own type. RangeOf, RawNumber and SetInteger let both directions handle every integer VARTYPE
 * through a double, with a range check before each store; failures set quality or return an
 * HRESULT and leave the VARIANT as it was.
 */
#include "mbus/decoding/MBusTagScaling.h"

#include "mbus/decoding/DecimalTextNumbers.h"
#include "mbus/decoding/IntegerVariant.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/decoding/VariantText.h"
#include "mbus/config/RowFields.h"
#include "idl/OpcError.h"
#include "opcserver/base/OPCUtilsBase.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Both are powers of two, so these literals are exact doubles.
constexpr double TwoPow63 = 9223372036854775808.0;
constexpr double TwoPow64 = 18446744073709551616.0;

struct IntegerRange
{
    double low;
    double high;   // inclusive
};

// What a truncated scaled value may be for each integer type; false for other types.
bool RangeOf(VARTYPE type, IntegerRange& range) noexcept
{
    switch (type) {
    case VT_I1: range = {-128.0, 127.0}; return true;
    case VT_UI1: range = {0.0, 255.0}; return true;
    case VT_I2: range = {-32768.0, 32767.0}; return true;
    case VT_UI2: range = {0.0, 65535.0}; return true;
    case VT_I4: range = {-2147483648.0, 2147483647.0}; return true;
    case VT_UI4: range = {0.0, 4294967295.0}; return true;
    // The largest doubles below 2^63 and 2^64: both limits themselves are out of range.
    case VT_I8: range = {-TwoPow63, std::nextafter(TwoPow63, 0.0)}; return true;
    case VT_UI8: range = {0.0, std::nextafter(TwoPow64, 0.0)}; return true;
    default: return false;
    }
}

// Reads a numeric VARIANT as a double. Any type not listed is read as VT_R8, so callers check the
// type first. 64-bit values above 2^53 lose their low bits here.
double RawNumber(const VARIANT& value) noexcept
{
    switch (V_VT(&value)) {
    // The cast makes a stored -1 read as -1 rather than 255, whatever the signedness of plain
    // char.
    case VT_I1: return static_cast<signed char>(V_I1(&value));
    case VT_UI1: return V_UI1(&value);
    case VT_I2: return V_I2(&value);
    case VT_UI2: return V_UI2(&value);
    case VT_I4: return V_I4(&value);
    case VT_UI4: return V_UI4(&value);
    case VT_I8: return static_cast<double>(V_I8(&value));
    case VT_UI8: return static_cast<double>(V_UI8(&value));
    case VT_R4: return V_R4(&value);
    default: return V_R8(&value);
    }
}

// The truncated, range-checked number into the integer VARIANT of the given type; a
// VT_UI8 of 2^63 or above goes through its unsigned bits.
void SetInteger(VARIANT& value, VARTYPE type, double number) noexcept
{
    // Casting a double of 2^63 or more straight to int64 is undefined. Going through uint64 first
    // hands on the unsigned bit pattern instead.
    SetIntegerVariant(value, type, number >= TwoPow63 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(number))
                                                      : static_cast<std::int64_t>(number));
}

}

double MBusTagScaling::Scale(double raw, bool round) const noexcept
{
    double scaled = raw * m_settings.gain + m_settings.offset;
    // Adds half toward the sign so the caller's trunc rounds half away from zero: 2.5 becomes 3.0
    // and then 3, while -2.5 becomes -3.0 and then -3.
    if (round)
        scaled += scaled > 0 ? 0.5 : -0.5;
    return scaled;
}

double MBusTagScaling::Unscale(double value, bool round) const noexcept
{
    // Guards the division below, so a write under gain 0 yields raw 0.
    if (m_settings.gain == 0.0)
        return 0.0;
    double raw = (value - m_settings.offset) / m_settings.gain;
    if (round)
        raw += raw > 0 ? 0.5 : -0.5;
    return raw;
}

std::string MBusTagScaling::FormatDecimals(double number, int decimals)
{
    char text[400];
    // Fixed format with at most 15 decimals. 400 characters hold the largest double's 309 integer
    // digits plus sign, point and decimals.
    auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed,
                                std::clamp(decimals, MinDecimals, MaxDecimals));
    return std::string(text, result.ptr);
}

int MBusTagScaling::EffectiveDecimals() const noexcept
{
    return m_settings.decimals == DecimalsNotSet ? 0 : m_settings.decimals;
}

void MBusTagScaling::ScaleReadValue(int function, VARIANT& value, WORD& quality) const
{
    // Without scaling, only a text that is wholly a number is touched, and only when decimals are
    // set: "12" with 2 decimals becomes "12.00".
    if (!m_settings.ScalingActive()) {
        double number = 0.0;
        if (m_settings.decimals != DecimalsNotSet && V_VT(&value) == VT_BSTR &&
            ReadWholeNumber(VariantTextOf(value), number)) {
            std::string text = FormatDecimals(number, m_settings.decimals);
            VariantClear(&value);
            SetVariantText(value, text);
        }
        return;
    }
    if (function == MBusFunction::ScaledWithoutForm || function == MBusFunction::ScaledIntegerPart ||
        function == MBusFunction::ScaledFraction)
        ApplyScaledIntegerForm(function, value, quality);
    else
        ApplyByType(value, quality);
}

void MBusTagScaling::ApplyScaledIntegerForm(int function, VARIANT& value, WORD& quality) const
{
    VARTYPE type = m_settings.canonicalType;
    IntegerRange range;
    // The integer forms need a real from the decoder and a 32-bit integer tag. ScaledWithoutForm
    // has no integer form here, so it is refused too.
    if (function == MBusFunction::ScaledWithoutForm || V_VT(&value) != VT_R8 ||
        (type != VT_I4 && type != VT_UI4) || !RangeOf(type, range)) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    double integerPart;
    // modf gives both parts the value's sign: 12.345 gives 12 and 0.345.
    double fraction = std::modf(Scale(V_R8(&value), false), &integerPart);
    double result = integerPart;
    if (function == MBusFunction::ScaledFraction) {
        int decimals = EffectiveDecimals();
        // Without decimals, the digit count follows the gain: gain 0.001 gives trunc(3) = 3, so
        // fraction 0.345 becomes floor(345 + 0.5) = 345. A gain of 0 gives an infinite exponent
        // and a negative gain gives NaN; both are reset to 0 below.
        double exponent = decimals != 0 ? std::clamp(decimals, MinDecimals, MaxDecimals)
                                        : std::trunc(-std::log10(m_settings.gain));
        if (!std::isfinite(exponent))
            exponent = 0;
        result = std::floor(std::pow(10.0, exponent) * fraction + 0.5);
    }
    // The negated test also rejects NaN, which fails every comparison.
    if (!(result >= range.low && result <= range.high)) {
        quality = OPC_QUALITY_BAD;
        return;
    }
    SetInteger(value, type, result);
}

void MBusTagScaling::ApplyByType(VARIANT& value, WORD& quality) const
{
    VARTYPE type = V_VT(&value);
    IntegerRange range;
    if (RangeOf(type, range)) {
        // Integers are rounded, then truncated: raw 7 with gain 0.5 and offset 0 gives 3.5, then
        // 4.0, then 4.
        double scaled = std::trunc(Scale(RawNumber(value), true));
        if (!(scaled >= range.low && scaled <= range.high)) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        SetInteger(value, type, scaled);
        return;
    }
    if (type == VT_R4 || type == VT_R8 || type == VT_BSTR) {
        double raw = 0.0;
        if (type != VT_BSTR)
            raw = RawNumber(value);
        else if (!ReadWholeNumber(VariantTextOf(value), raw))
            return; // a text that is more than a number (a date, "N/A ...") is no raw value
        double scaled = Scale(raw, false);
        // Reals are not range-checked; only NaN is refused.
        if (std::isnan(scaled)) {
            quality = OPC_QUALITY_BAD;
            return;
        }
        if (type == VT_R4) {
            V_R4(&value) = static_cast<float>(scaled);
        } else if (type == VT_R8) {
            V_R8(&value) = scaled;
        } else {
            // A text with decimals not set gets 0 decimals, so "7" with gain 0.5 becomes "4".
            std::string text = FormatDecimals(scaled, EffectiveDecimals());
            VariantClear(&value);
            SetVariantText(value, text);
        }
        return;
    }
    quality = OPC_QUALITY_BAD;
}

HRESULT MBusTagScaling::UnscaleWrittenValue(VARIANT& value) const
{
    VARTYPE type = V_VT(&value);
    IntegerRange range;
    // VT_I8 and VT_UI8 skip this branch and are rejected with OPC_E_BADTYPE below.
    if (type != VT_I8 && type != VT_UI8 && RangeOf(type, range)) {
        // Rounded like reads: 4 with gain 0.5 gives 8, then 8.5, then 8 after trunc.
        double raw = std::trunc(Unscale(RawNumber(value), true));
        if (!(raw >= range.low && raw <= range.high))
            return OPC_E_RANGE;
        SetInteger(value, type, raw);
        return S_OK;
    }
    if (type != VT_R4 && type != VT_R8 && type != VT_BSTR)
        return OPC_E_BADTYPE;
    // A text is parsed with ParseDecimalFloat and reals are read through RawNumber; either way the
    // number is unscaled without rounding.
    double number = type == VT_BSTR ? ParseDecimalFloat(CString(V_BSTR(&value))) : RawNumber(value);
    double raw = Unscale(number, false);
    if (std::isnan(raw))
        return OPC_E_RANGE;
    if (type == VT_R4) {
        V_R4(&value) = static_cast<float>(raw);
    } else if (type == VT_R8) {
        V_R8(&value) = raw;
    } else {
        std::string text = FormatDecimals(raw, EffectiveDecimals());
        VariantClear(&value);
        SetVariantText(value, text);
    }
    return S_OK;
}
