// A tag's scaling both ways. A read brings a decoded value into engineering units: raw x
// gain + offset, converted back to the value's type, or the scaled integer forms brought
// to the canonical type; a result outside what the type holds, or NaN, gives
// OPC_QUALITY_BAD and leaves the value. A write brings the client's value back to meter
// units.
#pragma once

#include "mbus/decoding/MBusDecodeSettings.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

// Decimals for the "%0.*f" form are limited to this range.
inline constexpr int MinDecimals = 0;
inline constexpr int MaxDecimals = 15;

class MBusTagScaling
{
public:
    explicit MBusTagScaling(const MBusDecodeSettings& settings) noexcept : m_settings(settings) {}

    // raw x gain + offset; with round, half away from zero (the caller truncates).
    double Scale(double raw, bool round) const noexcept;
    // (value - offset) / gain, or 0 for a gain of 0; rounding as in Scale.
    double Unscale(double value, bool round) const noexcept;

    // The read's post-processing of a good value of the given Function. Without active
    // scaling only a text with decimals set is rewritten. With active scaling decimals
    // not set count as 0 (the tag keeps 0 from then on). A text is rewritten only when
    // it is wholly a number; any other text stays as it came.
    void ScaleReadValue(int function, VARIANT& value, WORD& quality) const;

    // A written value brought back to meter units in its own type: integers rounded and
    // held to their type's range, reals without rounding, a text as a number written
    // back with the decimals (not set counts as 0). OPC_E_RANGE for a result out of
    // range or NaN, OPC_E_BADTYPE for a type the write cannot carry (64-bit integers
    // included); the value is then unchanged.
    HRESULT UnscaleWrittenValue(VARIANT& value) const;

    // number with the decimals (clamped to MinDecimals..MaxDecimals), "." as the point.
    static std::string FormatDecimals(double number, int decimals);

private:
    void ApplyScaledIntegerForm(int function, VARIANT& value, WORD& quality) const;
    void ApplyByType(VARIANT& value, WORD& quality) const;
    int EffectiveDecimals() const noexcept;

    MBusDecodeSettings m_settings;
};
