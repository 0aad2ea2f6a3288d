/*
 * Checks MBusTagScaling. ScaleReadValue applies gain and offset to a read VARIANT according to a
 * function number. For plain reads it keeps the value's own type within that type's range,
 * rewrites numeric text with its decimals, and leaves other text untouched; functions 49 and 50
 * give integer forms in the canonical 32-bit type. Scale and Unscale convert single doubles, and
 * ApplyScaling reports quality, type and text after each call.
 */
#include "DecodeTestSupport.h"

#include "mbus/decoding/MBusTagScaling.h"
#include "mbus/decoding/VariantText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

constexpr WORD Good = 0xC0;
constexpr WORD Bad = 0x00;
constexpr int PlainRead = 1;
const double NaN = std::numeric_limits<double>::quiet_NaN();

struct ScaleOutcome
{
    WORD quality;
    VARTYPE type;
    std::string value;
};

// value is passed by copy, so each case's raw VARIANT stays intact for the type comparison
// afterwards.
ScaleOutcome ApplyScaling(const MBusDecodeSettings& settings, int function, CComVariant value)
{
    WORD quality = Good;
    MBusTagScaling(settings).ScaleReadValue(function, value, quality);
    return ScaleOutcome{quality, V_VT(&value), VariantValueText(value)};
}

MBusDecodeSettings Scaling(double gain, double offset, int decimals = DecimalsNotSet, VARTYPE canonical = VT_I4)
{
    MBusDecodeSettings settings = SettingsOf(canonical);
    settings.gain = gain;
    settings.offset = offset;
    settings.decimals = decimals;
    return settings;
}

struct ByTypeCase
{
    const char* label;
    CComVariant raw;
    double gain;
    double offset;
    WORD quality;
    const char* value;   // unchanged raw value when the quality is bad
};

// 2^63 is exactly representable as a double, unlike the largest LONGLONG, so it marks the VT_I8
// and VT_UI8 limits precisely.
const double TwoPow63 = 9223372036854775808.0;

// Worked examples: 123456 × 0.001 = 123.456 becomes 123 in VT_I4, and -13 × 10 = -130 is below
// VT_I1's -128, so the quality is Bad and the raw -13 stays. The large VT_UI8 is read unsigned
// before halving. VT_BOOL's -1 is VARIANT_TRUE left untouched.
const ByTypeCase ByTypeCases[] = {
    {"gain 0.001 to VT_I4", CComVariant(123456), 0.001, 0, Good, "123"},
    {"VT_R8 stays exact", CComVariant(123456.0), 0.001, 0, Good, "123.456"},
    {"VT_I1 -5 x 10", CComVariant(static_cast<char>(-5)), 10, 0, Good, "-50"},
    {"VT_I1 -13 x 10 out of range", CComVariant(static_cast<char>(-13)), 10, 0, Bad, "-13"},
    // Half away from zero, then truncated.
    {"2.5 up", CComVariant(static_cast<short>(5)), 0.5, 0, Good, "3"},
    {"-2.5 down", CComVariant(static_cast<short>(-5)), 0.5, 0, Good, "-3"},
    {"1.49 down", CComVariant(static_cast<short>(149)), 0.01, 0, Good, "1"},
    {"-0.4 to 0", CComVariant(static_cast<unsigned short>(0)), 1, -0.4, Good, "0"},
    // Range limits per type.
    {"VT_I2 high", CComVariant(static_cast<short>(0)), 1, 32767.4, Good, "32767"},
    {"VT_I2 past high", CComVariant(static_cast<short>(0)), 1, 32767.5, Bad, "0"},
    {"VT_I2 low", CComVariant(static_cast<short>(0)), 1, -32768.4, Good, "-32768"},
    {"VT_I2 past low", CComVariant(static_cast<short>(0)), 1, -32768.5, Bad, "0"},
    {"VT_UI1 high", CComVariant(static_cast<BYTE>(0)), 1, 255, Good, "255"},
    {"VT_UI1 past high", CComVariant(static_cast<BYTE>(0)), 1, 256, Bad, "0"},
    {"VT_UI1 negative", CComVariant(static_cast<BYTE>(0)), 1, -1, Bad, "0"},
    {"VT_UI2 high", CComVariant(static_cast<unsigned short>(0)), 1, 65535, Good, "65535"},
    {"VT_UI2 past high", CComVariant(static_cast<unsigned short>(0)), 1, 65536, Bad, "0"},
    {"VT_I4 high", CComVariant(0), 1, 2147483647.0, Good, "2147483647"},
    {"VT_I4 past high", CComVariant(0), 1, 2147483648.0, Bad, "0"},
    {"VT_I4 low", CComVariant(0), 1, -2147483648.0, Good, "-2147483648"},
    {"VT_UI4 high", CComVariant(0u), 1, 4294967295.0, Good, "4294967295"},
    {"VT_UI4 past high", CComVariant(0u), 1, 4294967296.0, Bad, "0"},
    {"VT_I8 low", CComVariant(LONGLONG{0}), 1, -TwoPow63, Good, "-9223372036854775808"},
    {"VT_I8 at 2^63", CComVariant(LONGLONG{0}), 1, TwoPow63, Bad, "0"},
    {"VT_UI8 at 2^63", CComVariant(ULONGLONG{0}), 1, TwoPow63, Good, "9223372036854775808"},
    {"VT_UI8 at 2^64", CComVariant(ULONGLONG{0}), 1, 2 * TwoPow63, Bad, "0"},
    {"VT_UI8 read unsigned", CComVariant(ULONGLONG{18446744073709549568ULL}), 0.5, 0, Good, "9223372036854774784"},
    // Floating types: any number but NaN.
    {"VT_R4", CComVariant(2.5f), 2, 1, Good, "6"},
    {"VT_R4 NaN", CComVariant(2.5f), NaN, 0, Bad, "2.5"},
    {"VT_R8 NaN", CComVariant(2.5), 1, NaN, Bad, "2.5"},
    // Nothing to scale.
    {"VT_EMPTY", CComVariant(), 2, 0, Bad, ""},
    {"VT_BOOL", CComVariant(true), 2, 0, Bad, "-1"},
};

// In every case, good or bad, the result keeps the raw value's VARTYPE.
TEST(MBusTagScaling, ScaledIntoTheValuesTypeWithinItsRange)
{
    for (const ByTypeCase& c : ByTypeCases) {
        ScaleOutcome outcome = ApplyScaling(Scaling(c.gain, c.offset), PlainRead, c.raw);
        EXPECT_EQ(outcome.quality, c.quality) << c.label;
        EXPECT_EQ(outcome.type, V_VT(&c.raw)) << c.label;
        EXPECT_EQ(outcome.value, c.value) << c.label;
    }
}

struct TextCase
{
    const char* text;
    double gain;
    int decimals;
    const char* expected;
};

// Worked example: "0.5" × 1.5 = 0.75. With 20 decimals it is clamped to 15 places, and with -7
// decimals it is written with none, so 0.75 shows as "1".
const TextCase TextCases[] = {
    // Without scaling only decimals that are set rewrite the text.
    {"12.5", 1, 2, "12.50"},
    {"12.5", 1, DecimalsNotSet, "12.5"},
    {" 12.5 ", 1, 2, "12.50"},
    {"-0012", 1, 1, "-12.0"},
    // With scaling decimals not set count as 0; beyond 15 they are clamped.
    {"12.5", 2, DecimalsNotSet, "25"},
    {"12.5", 2, 3, "25.000"},
    {"0.5", 1.5, 20, "0.750000000000000"},
    {"0.5", 1.5, -7, "1"},
    {"1e3", 2, 1, "2000.0"},
};

TEST(MBusTagScaling, TextWrittenBackWithItsDecimals)
{
    for (const TextCase& c : TextCases) {
        CComVariant text(c.text);
        ScaleOutcome outcome = ApplyScaling(Scaling(c.gain, 0, c.decimals), PlainRead, text);
        EXPECT_EQ(outcome.quality, Good) << c.text;
        EXPECT_EQ(outcome.value, c.expected) << c.text << " decimals " << c.decimals;
    }
    // A NaN offset makes even a plain numeric text come back with Bad quality.
    EXPECT_EQ(ApplyScaling(Scaling(1, NaN), PlainRead, CComVariant("1")).quality, Bad);
}

// Texts that are more than a number (the out-of-limit text, record texts, dates, a
// number with a unit or a decimal comma) are no raw value to bring into engineering units.
TEST(MBusTagScaling, TextThatIsNoWholeNumberStaysAsItCame)
{
    // Under all three settings, each text comes back as the same BSTR with Good quality.
    const char* const texts[] = {
        "DR7  N/A (Out of limit)", "N/A (0x00)", "N/A ", "01.02.03", "12:30:00", "12.5 kWh", "-1,5", "0x1F", "1.2.3",
        "--1", "", " ",
    };
    const MBusDecodeSettings settings[] = {
        Scaling(1, 0, 2),           // decimals without scaling
        Scaling(2, 0),              // gain
        Scaling(1, 5, 2),           // offset
    };
    for (const char* text : texts)
        for (const MBusDecodeSettings& s : settings) {
            ScaleOutcome outcome = ApplyScaling(s, PlainRead, CComVariant(text));
            EXPECT_EQ(outcome.quality, Good) << text << " gain " << s.gain << " offset " << s.offset;
            EXPECT_EQ(outcome.type, VT_BSTR) << text;
            EXPECT_EQ(outcome.value, text) << text << " gain " << s.gain << " offset " << s.offset;
        }
}

struct IntegerFormCase
{
    int function;
    double raw;
    double gain;
    double offset;
    int decimals;
    VARTYPE canonical;
    WORD quality;
    const char* value;
};

// Function 49 gives the whole part (12345 × 0.01 = 123.45 becomes 123), and function 50 in these
// cases gives the fraction as an integer (45, or 450 with 3 decimals). 3e9 + 0.5 fits VT_UI4 but
// not VT_I4, and 5e9 fits neither, so those rows are Bad.
const IntegerFormCase IntegerFormCases[] = {
    {49, 12345, 0.01, 0, DecimalsNotSet, VT_I4, Good, "123"},
    {50, 12345, 0.01, 0, DecimalsNotSet, VT_I4, Good, "45"},
    {50, 12345, 0.01, 0, 3, VT_I4, Good, "450"},
    {50, 12345, 0.01, 0, 40, VT_UI4, Bad, ""},
    {50, 1000000001, 1e-9, 0, 40, VT_UI4, Good, "1000000"},
    {49, -12345, 0.01, 0, DecimalsNotSet, VT_I4, Good, "-123"},
    {49, -12345, 0.01, 0, DecimalsNotSet, VT_UI4, Bad, ""},
    // Outside the canonical 32-bit range, never its low 32 bits.
    {49, 3e9, 1, 0.5, DecimalsNotSet, VT_I4, Bad, ""},
    {49, 3e9, 1, 0.5, DecimalsNotSet, VT_UI4, Good, "3000000000"},
    {49, 5e9, 1, 0.5, DecimalsNotSet, VT_UI4, Bad, ""},
    {50, 12345, 0.01, 0, 12, VT_I4, Bad, ""},
    // A gain of 0 gives no exponent to derive.
    {50, 12345, 0, 0.25, DecimalsNotSet, VT_I4, Good, "0"},
    // Function 48 is decoded like 49 and 50 but has no integer form of its own: its
    // scaled read is refused with bad quality instead of guessing one.
    {48, 12345, 0.01, 0, DecimalsNotSet, VT_I4, Bad, ""},
    {49, 12345, 0.01, 0, DecimalsNotSet, VT_R8, Bad, ""},
};

// Type and value are compared only for Good rows; a Bad row checks the quality alone.
TEST(MBusTagScaling, ScaledIntegerFormsInTheCanonicalType)
{
    for (const IntegerFormCase& c : IntegerFormCases) {
        ScaleOutcome outcome =
            ApplyScaling(Scaling(c.gain, c.offset, c.decimals, c.canonical), c.function, CComVariant(c.raw));
        std::string label = "Function " + std::to_string(c.function) + " raw " + std::to_string(c.raw);
        EXPECT_EQ(outcome.quality, c.quality) << label;
        if (c.quality == Good) {
            EXPECT_EQ(outcome.type, c.canonical) << label;
            EXPECT_EQ(outcome.value, c.value) << label;
        }
    }
}

// 1000 × 0.016 + 4 = 20, and Unscale reverses it: (20 − 4) / 0.016 = 1000. With true, (4.0248 − 4)
// / 0.016 = 1.55 comes back with whole part 2, and 3.9752 gives −2. A gain of 0 unscales to 0.
// Gain 1 with offset 0 counts as inactive, while NaN in either setting counts as active.
TEST(MBusTagScaling, ScaleAndUnscale)
{
    MBusTagScaling scaling(Scaling(0.016, 4));
    EXPECT_DOUBLE_EQ(scaling.Scale(1000, false), 20.0);
    EXPECT_DOUBLE_EQ(scaling.Unscale(20, false), 1000.0);
    EXPECT_DOUBLE_EQ(std::trunc(scaling.Unscale(4.0248, true)), 2.0);
    EXPECT_DOUBLE_EQ(std::trunc(scaling.Unscale(3.9752, true)), -2.0);
    EXPECT_DOUBLE_EQ(MBusTagScaling(Scaling(0, 4)).Unscale(20, false), 0.0);
    EXPECT_FALSE(Scaling(1, 0).ScalingActive());
    EXPECT_TRUE(Scaling(NaN, 0).ScalingActive());
    EXPECT_TRUE(Scaling(1, NaN).ScalingActive());
}

}
