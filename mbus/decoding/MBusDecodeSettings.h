// The settings of one tag that decide how its record is turned into a value: what the
// tag leaf hands to the decoders, value texts and read scaling.
#pragma once

#include <windows.h>
#include <oleauto.h>

// Column 24 bit 0: dates are shown month first.
inline constexpr int DateFormMonthFirst = 0x01;

// Decimals not set (configuration column 35 empty).
inline constexpr int DecimalsNotSet = -1;

struct MBusDecodeSettings
{
    VARTYPE canonicalType = VT_EMPTY;   // column 21
    int recordNumber = 0;               // column 19; selects the counter of a fixed answer
    int bitNumberOrDateForm = 0;        // column 24
    int flags = 0;                      // column 25, MBusTagFlag bits
    double offset = 0.0;                // column 26, or from the raw/engineering ranges
    double gain = 1.0;                  // column 27, or from the raw/engineering ranges
    int decimals = DecimalsNotSet;      // column 35

    bool HasFlag(int flag) const noexcept { return (flags & flag) != 0; }
    bool MonthFirstDates() const noexcept { return (bitNumberOrDateForm & DateFormMonthFirst) != 0; }
    // Active unless offset 0 with gain 1; a NaN in either counts as active.
    bool ScalingActive() const noexcept { return !(offset == 0.0 && gain == 1.0); }
};
