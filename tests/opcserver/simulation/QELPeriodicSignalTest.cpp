// The waveforms and sequences over the component clock: the value at each moment of
// the period, the phase shift, the constructed names and the refused settings.
#include "opcserver/simulation/QELDefinedSequenceSignal.h"
#include "opcserver/simulation/QELRampSignal.h"
#include "opcserver/simulation/QELSineSignal.h"
#include "opcserver/simulation/QELSquareSignal.h"
#include "opcserver/simulation/QELStaircaseSignal.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/simulation/SignalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using SignalFactory = std::function<CQELSignal*()>;

// An expected read at a clock position in milliseconds: the value after conversion to double, the
// quality and the result.
struct Moment
{
    ULONGLONG milliseconds;
    double value;
    WORD quality;
    HRESULT result;
};

struct WaveCase
{
    const char* name;
    SignalFactory make;
    std::vector<Moment> moments;
};

// A VT_I4 value of 7.
CComVariant Seven()
{
    return CComVariant(7L);
}

// In these cases the arguments are amplitude, offset, period in seconds and phase in degrees. Sine
// 1 0 60 0 peaks at 1 a quarter period in, at 15000 ms, and phase 90 delays it so that it reads -1
// at 0 ms. The ramp climbs from 5 toward 15 and drops back at 20000 ms. The square reads 1, then 1
// + 2 = 3 for its second half. The staircase's 3 steps of 10 s split amplitude 10 into 0, 5 and
// 10. The alternating sequences switch halfway through 10 s, and phase 180 swaps the two halves.
const WaveCase WaveCases[] = {
    {"sine 1 0 60 0",
     [] { return new CQELSineSignal(1, 0, 60, 0); },
     {{0, 0, 0xC0, S_OK}, {15000, 1, 0xC0, S_OK}, {30000, 0, 0xC0, S_OK}, {45000, -1, 0xC0, S_OK},
      {60000, 0, 0xC0, S_OK}, {120000, 0, 0xC0, S_OK}, {135000, 1, 0xC0, S_OK}}},
    {"sine phase 90",
     [] { return new CQELSineSignal(1, 0, 60, 90); },
     {{0, -1, 0xC0, S_OK}, {15000, 0, 0xC0, S_OK}, {30000, 1, 0xC0, S_OK}}},
    {"ramp 10 5 20 0",
     [] { return new CQELRampSignal(10, 5, 20, 0); },
     {{0, 5, 0xC0, S_OK}, {10000, 10, 0xC0, S_OK}, {15000, 12.5, 0xC0, S_OK}, {20000, 5, 0xC0, S_OK}}},
    {"square 2 1 10 0",
     [] { return new CQELSquareSignal(2, 1, 10, 0); },
     {{0, 1, 0xC0, S_OK}, {4999, 1, 0xC0, S_OK}, {5000, 3, 0xC0, S_OK}, {9999, 3, 0xC0, S_OK},
      {10000, 1, 0xC0, S_OK}}},
    {"staircase 10 0 3 30 0",
     [] { return new CQELStaircaseSignal(10, 0, 3, 30, 0); },
     {{0, 0, 0xC0, S_OK}, {9999, 0, 0xC0, S_OK}, {10000, 5, 0xC0, S_OK}, {20000, 10, 0xC0, S_OK},
      {29999, 10, 0xC0, S_OK}, {30000, 0, 0xC0, S_OK}}},
    {"alternating error 10",
     [] { return CQELDefinedSequenceSignal::CreateAlternatingError(10, 0, Seven(), 0xC0, E_FAIL); },
     {{0, 7, 0xC0, S_OK}, {4999, 7, 0xC0, S_OK}, {5000, 7, 0xC0, E_FAIL}, {10000, 7, 0xC0, S_OK}}},
    {"alternating quality 10",
     [] { return CQELDefinedSequenceSignal::CreateAlternatingQuality(10, 0, Seven(), 0xC0, 0x40); },
     {{0, 7, 0xC0, S_OK}, {5000, 7, 0x40, S_OK}}},
    {"alternating quality phase 180",
     [] { return CQELDefinedSequenceSignal::CreateAlternatingQuality(10, 180, Seven(), 0xC0, 0x40); },
     {{0, 7, 0x40, S_OK}, {5000, 7, 0xC0, S_OK}}},
};

// Parameterized over the wave table; each case gets a fresh clock, component and signal.
class PeriodicSignal : public testing::TestWithParam<WaveCase>
{
};

TEST_P(PeriodicSignal, ReadsTheTableAtEachMoment)
{
    CSignalClock clock;
    CClockComponent component;
    // The factory returns a new signal, which is owned here.
    std::unique_ptr<CQELSignal> signal(GetParam().make());
    // Without a component the signal has no clock to read from.
    signal->SetSignalComponent(&component);
    for (const Moment& moment : GetParam().moments)
    {
        SCOPED_TRACE(moment.milliseconds);
        clock.SetMilliseconds(moment.milliseconds);
        CVTQ vtq;
        HRESULT result = E_UNEXPECTED;
        signal->Read(vtq, result);
        EXPECT_EQ(moment.result, result);
        EXPECT_EQ(moment.quality, vtq.GetQuality());
        EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(vtq.GetTimeStamp()));
        CComVariant number;
        // Converting to double lets integer and floating values be checked with one tolerance.
        ASSERT_EQ(S_OK, VariantChangeType(&number, &vtq.Value(), 0, VT_R8));
        EXPECT_NEAR(moment.value, number.dblVal, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PeriodicSignal, testing::ValuesIn(WaveCases),
                         [](const auto& info) { return CaseName(info); });

// A period of 9 s over three texts gives 3 s each: 3000 ms reads b, 8999 ms still reads c, and
// 9000 ms wraps to a. A text sequence gets no built name.
TEST(PeriodicSignalTexts, TextSequenceGivesItsTextsInTurn)
{
    CSignalClock clock;
    CClockComponent component;
    const LPCSTR texts[] = {"a", "b", "c"};
    std::unique_ptr<CQELDefinedSequenceSignal> signal(CQELDefinedSequenceSignal::CreateTextSequence(9, 0, 3, texts));
    signal->SetSignalComponent(&component);
    EXPECT_STREQ("", signal->GetName());
    const std::pair<ULONGLONG, const wchar_t*> moments[] = {{0, L"a"}, {3000, L"b"}, {8999, L"c"}, {9000, L"a"}};
    for (const auto& [milliseconds, text] : moments)
    {
        clock.SetMilliseconds(milliseconds);
        CVTQ vtq;
        HRESULT result = E_UNEXPECTED;
        signal->Read(vtq, result);
        EXPECT_EQ(S_OK, result);
        ASSERT_EQ(VT_BSTR, vtq.GetValue().vt);
        EXPECT_STREQ(text, vtq.GetValue().bstrVal) << milliseconds;
    }
}

// Built names list the settings in order and show a variant value as ? and an HRESULT as a signed
// decimal; a given name replaces the built one.
TEST(PeriodicSignalTexts, NamesAreBuiltFromTheSettingsOrGiven)
{
    const std::pair<std::unique_ptr<CQELSignal>, const char*> cases[] = {
        {std::make_unique<CQELSineSignal>(1, 0, 60, 0), "Sine(1,0,60,0)"},
        {std::make_unique<CQELSineSignal>("Wave", 1, 0, 60, 0), "Wave"},
        {std::make_unique<CQELRampSignal>(2.5, -1, 0.5, 45), "Ramp(2.5,-1,0.5,45)"},
        {std::make_unique<CQELSquareSignal>(2, 1, 10, 0), "Square(2,1,10,0)"},
        {std::make_unique<CQELStaircaseSignal>(10, 0, 3, 30, 0), "Staircase(10,0,3,30,0)"},
        {std::unique_ptr<CQELSignal>(CQELDefinedSequenceSignal::CreateAlternatingError(10, 0, Seven(), 192, E_FAIL)),
         "AlternatingError(10,0,?,192,-2147467259)"},
        {std::unique_ptr<CQELSignal>(CQELDefinedSequenceSignal::CreateAlternatingQuality(10, 0, Seven(), 192, 64)),
         "AlternatingQuality(10,0,?,192,64)"},
    };
    for (const auto& [signal, name] : cases)
        EXPECT_STREQ(name, signal->GetName());
}

// Each bad setting throws from the constructor: a zero, NaN, infinite or subnormal period, a phase
// that is not finite, a staircase of one step, or a sequence with no values, null values or a null
// text.
TEST(PeriodicSignalSettings, BrokenSettingsAreRefusedAtConstruction)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Copied only for its address; what the case refuses is the count of 0.
    const VARIANT seven = Seven();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"period 0", [] { CQELSineSignal(1, 0, 0, 0); }},
        {"period NaN", [&] { CQELRampSignal(1, 0, nan, 0); }},
        {"period infinite", [&] { CQELSquareSignal(1, 0, infinity, 0); }},
        {"period subnormal", [] { CQELSineSignal(1, 0, 1e-310, 0); }},
        {"period negative subnormal", [] { CQELRampSignal(1, 0, -1e-310, 0); }},
        {"phase NaN", [&] { CQELSineSignal(1, 0, 60, nan); }},
        {"phase infinite", [&] { CQELStaircaseSignal(1, 0, 2, 60, -infinity); }},
        {"one step", [] { CQELStaircaseSignal(1, 0, 1, 60, 0); }},
        {"no values", [&] { CQELDefinedSequenceSignal(10, 0, 0, &seven, nullptr, nullptr); }},
        {"NULL values", [] { CQELDefinedSequenceSignal(10, 0, 1, nullptr, nullptr, nullptr); }},
        {"missing text",
         [] {
             const LPCSTR texts[] = {"a", nullptr};
             // Deleted in case the construction does not throw, so the signal is not leaked.
             delete CQELDefinedSequenceSignal::CreateTextSequence(10, 0, 2, texts);
         }},
    };
    for (const auto& [name, construct] : cases)
        EXPECT_THROW(construct(), CInvalidArgException) << name;
}

// IndexAt maps a period fraction to an index. Both 1.0 and the value just below it give the last
// index, which is 2 of three steps or 1 of two values, never one past the end.
TEST(PeriodicSignalSettings, AnIndexAtTheEndOfThePeriodStaysInTheSequence)
{
    CQELStaircaseSignal staircase(10, 0, 3, 30, 0);
    const VARIANT values[] = {Seven(), Seven()};
    CQELDefinedSequenceSignal sequence(10, 0, 2, values, nullptr, nullptr);
    for (double x : {1.0, std::nextafter(1.0, 0.0)})
    {
        EXPECT_EQ(2, staircase.IndexAt(x)) << x;
        EXPECT_EQ(1, sequence.IndexAt(x)) << x;
    }
    EXPECT_EQ(0, staircase.IndexAt(0.0));
    // Both kinds refuse NaN.
    EXPECT_THROW(staircase.IndexAt(std::numeric_limits<double>::quiet_NaN()), CInvalidArgException);
    EXPECT_THROW(sequence.IndexAt(std::numeric_limits<double>::quiet_NaN()), CInvalidArgException);
    CVTQ vtq;
    HRESULT result = S_OK;
    // With two values, ValueAt accepts only 0 and 1.
    EXPECT_THROW(sequence.ValueAt(2, vtq, result), CInvalidArgException);
    EXPECT_THROW(sequence.ValueAt(-1, vtq, result), CInvalidArgException);
}

TEST(PeriodicSignalSettings, AFractionThatOverflowsIsRefused)
{
    // The smallest periods allowed, with the largest phase: the fraction overflows just
    // before the end of a second.
    const double period = 5.57e-309;
    // The reciprocal of this period is still finite, and the constructor below accepts the period.
    ASSERT_TRUE(std::isfinite(1.0 / period));
    CQELSineSignal signal(1, 0, period, -1.7e308);
    // 9999999 ticks of 100 ns after WholeMinute is 0.9999999 s into the second.
    const FILETIME lateInASecond = UInt64ToFileTime(WholeMinute + 9999999);
    EXPECT_THROW(signal.PhaseFractionAt(lateInASecond), CInvalidArgException);
    // With zero phase, the same moment gives a fraction in [0, 1).
    const double x = CQELSineSignal(1, 0, period, 0).PhaseFractionAt(lateInASecond);
    EXPECT_TRUE(x >= 0.0 && x < 1.0) << x;
}

TEST(PeriodicSignalSettings, AReadNeedsTheComponentClock)
{
    CQELSineSignal signal(1, 0, 60, 0);
    CVTQ vtq;
    HRESULT result = S_OK;
    // A read without a signal component throws instead of setting a result.
    EXPECT_THROW(signal.Read(vtq, result), CInvalidArgException);
}
} // namespace
