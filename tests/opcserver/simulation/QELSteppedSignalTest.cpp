// Stepped signals over the tick clock: one value per step counted from the creation of
// the channels, with the phase shift and the timestamp of the step's computation.
#include "opcserver/simulation/QELIncrementingSignal.h"
#include "opcserver/simulation/QELRandomSignal.h"
#include "platform/ComVariant.h"
#include "tests/opcserver/simulation/SignalTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Reads the signal once and fails the test unless the read gives S_OK, quality 0xC0 and a VT_R8
// value. It returns the double and, when a pointer is passed, copies the value's timestamp into
// it.
double ReadNumber(CQELSignal& signal, FILETIME* timestamp = nullptr)
{
    CVTQ vtq;
    // Starts as E_UNEXPECTED so that a Read which never sets the result fails the S_OK check.
    HRESULT result = E_UNEXPECTED;
    signal.Read(vtq, result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(0xC0, vtq.GetQuality());
    EXPECT_EQ(VT_R8, vtq.GetValue().vt);
    if (timestamp != nullptr)
        *timestamp = vtq.GetTimeStamp();
    return vtq.GetValue().dblVal;
}

// The expected values show a step of 5000 ms with the value rising by 1 per step. For example,
// 12000 ms gives two whole steps, so the value is 2, and 50000 ms gives 10. A phase of 180 moves
// each boundary half a step earlier, so the first step already ends at 2500 ms.
TEST(SteppedSignal, IncrementingCountsStepsFromTheCreationOfTheChannels)
{
    struct Case
    {
        const char* name;
        double phase;
        std::vector<std::pair<DWORD, double>> reads; // milliseconds after creation, value
    };
    const Case cases[] = {
        {"phase 0", 0, {{0, 0}, {4999, 0}, {5000, 1}, {9999, 1}, {12000, 2}, {50000, 10}}},
        {"phase 180", 180, {{0, 0}, {2499, 0}, {2500, 1}, {7500, 2}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSignalClock clock;
        CClockComponent component;
        CQELIncrementingSignal signal(1, 0, 5, c.phase);
        signal.SetSignalComponent(&component);
        // If ticks before OnChannelsCreated counted, the first read would already show 14 steps
        // (70000 / 5000).
        clock.AdvanceTick(70000); // time before the channels does not count
        signal.OnChannelsCreated();
        DWORD elapsed = 0;
        for (const auto& [at, value] : c.reads)
        {
            // The reads must be listed in ascending order. The DWORD difference at - elapsed would
            // wrap if a later entry were earlier.
            clock.AdvanceTick(at - elapsed);
            elapsed = at;
            EXPECT_EQ(value, ReadNumber(signal)) << at;
        }
    }
}

// With these settings the value starts at 10 and rises by 2 every 5000 ms.
TEST(SteppedSignal, BetweenStepsTheValueKeepsTheTimeOfItsComputation)
{
    CSignalClock clock;
    CClockComponent component;
    CQELIncrementingSignal signal(2, 10, 5, 0);
    signal.SetSignalComponent(&component);
    signal.OnChannelsCreated();
    FILETIME first{};
    EXPECT_EQ(10, ReadNumber(signal, &first));
    const FILETIME computed = clock.Now();
    // The system time moves 3000 ms, but the tick is still inside the first step. The value and
    // its timestamp therefore stay those computed at the first read.
    clock.SetMilliseconds(3000);
    clock.AdvanceTick(3000);
    FILETIME second{};
    EXPECT_EQ(10, ReadNumber(signal, &second));
    EXPECT_EQ(FileTimeToUInt64(computed), FileTimeToUInt64(first));
    EXPECT_EQ(FileTimeToUInt64(computed), FileTimeToUInt64(second));
    // The tick reaches 5000 ms, so a new step is computed. The value becomes 10 + 2 = 12, stamped
    // with the current system time (minute + 3000 ms).
    clock.AdvanceTick(2000);
    EXPECT_EQ(12, ReadNumber(signal, &second));
    EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(second));
}

TEST(SteppedSignal, AStepLengthOfZeroMakesEveryReadAStep)
{
    CSignalClock clock;
    CClockComponent component;
    // OnChannelsCreated is never called here and the tick never moves, yet each read still
    // advances one step: 100, 101, 102.
    CQELIncrementingSignal signal(1, 100, 0, 0);
    signal.SetSignalComponent(&component);
    EXPECT_EQ(100, ReadNumber(signal));
    EXPECT_EQ(101, ReadNumber(signal));
    EXPECT_EQ(102, ReadNumber(signal));
}

// Each iteration reads at the start of a step and again 999 ms later, and both reads must agree.
// The final 1 ms crosses into the next 1000 ms step.
TEST(SteppedSignal, RandomStaysInItsRangeAndConstantWithinAStep)
{
    CSignalClock clock;
    CClockComponent component;
    CQELRandomSignal signal(10, 5, 1, 0);
    signal.SetSignalComponent(&component);
    signal.OnChannelsCreated();
    EXPECT_STREQ("Random(10,5,1,0)", signal.GetName());
    std::set<double> seen;
    for (int step = 0; step < 50; ++step)
    {
        const double value = ReadNumber(signal);
        EXPECT_GE(value, 5.0);
        EXPECT_LE(value, 15.0);
        clock.AdvanceTick(999);
        EXPECT_EQ(value, ReadNumber(signal)) << "within step " << step;
        clock.AdvanceTick(1);
        seen.insert(value);
    }
    // At least two distinct values over 50 steps shows that the value changes between steps.
    EXPECT_GT(seen.size(), 1u);
}

// Without a given name, the name is the class word followed by the four numbers in constructor
// order.
TEST(SteppedSignal, NamesAreBuiltFromTheSettingsOrGiven)
{
    EXPECT_STREQ("Incrementing(1,0,5,0)", CQELIncrementingSignal(1, 0, 5, 0).GetName());
    EXPECT_STREQ("Counter", CQELIncrementingSignal("Counter", 1, 0, 5, 0).GetName());
    EXPECT_STREQ("Noise", CQELRandomSignal("Noise", 1, 0, 5, 0).GetName());
}
} // namespace
