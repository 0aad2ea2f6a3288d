// The signals without a waveform: the base signal, the register, the read-write
// counter and the array over another signal, and their state under concurrent reads.
#include "opcserver/runtime/QELSignal.h"
#include "opcserver/simulation/QELMultipleElementSignal.h"
#include "opcserver/simulation/QELReadWriteCountSignal.h"
#include "opcserver/simulation/QELRegisterSignal.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "tests/opcserver/simulation/SignalTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Reads once and returns the VT_I4 value; the checks use EXPECT, so the value still reaches the
// caller's comparison.
LONG ReadCount(CQELSignal& signal)
{
    CVTQ vtq;
    HRESULT result = E_UNEXPECTED;
    signal.Read(vtq, result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(VT_I4, vtq.GetValue().vt);
    return vtq.GetValue().lVal;
}

void Write(CQELSignal& signal, const VARIANT& value)
{
    HRESULT result = E_UNEXPECTED;
    signal.Write(value, result);
    EXPECT_EQ(S_OK, result);
}

// Sets only the result and leaves the output untouched, to show what a wrapping signal passes on.
class CFailingSignal : public CQELSignal
{
public:
    void Read(CVTQ&, HRESULT& result) override { result = E_ACCESSDENIED; }
};

TEST(SignalKinds, TheBaseReadsAGoodEmptyValueAndIgnoresWrites)
{
    CSignalClock clock;
    CClockComponent component;
    CQELSignal signal;
    CVTQ vtq;
    HRESULT result = S_OK;
    EXPECT_THROW(signal.Read(vtq, result), CInvalidArgException) << "no component, no clock";
    signal.SetSignalComponent(&component);
    signal.Read(vtq, result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(VT_EMPTY, vtq.GetValue().vt);
    EXPECT_EQ(0xC0, vtq.GetQuality());
    EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(vtq.GetTimeStamp()));
    // A write on the base signal still reports S_OK.
    Write(signal, CComVariant(5L));
}

TEST(SignalKinds, RegisterKeepsTheLastValueWritten)
{
    CSignalClock clock;
    CClockComponent component;
    CQELRegisterSignal signal("R");
    EXPECT_STREQ("R", signal.GetName());
    CVTQ vtq;
    HRESULT result = E_UNEXPECTED;
    // Unlike the base signal, a register read without a component does not throw, and before any
    // write it gives a default CVTQ.
    signal.Read(vtq, result);
    EXPECT_EQ(S_OK, result);
    EXPECT_EQ(CVTQ(), vtq) << "empty until written";

    Write(signal, CComVariant(3L));
    signal.Read(vtq, result);
    EXPECT_EQ(3, vtq.GetValue().lVal);
    EXPECT_EQ(0xC0, vtq.GetQuality());
    EXPECT_EQ(0u, FileTimeToUInt64(vtq.GetTimeStamp())) << "no component, no stamp";

    signal.SetSignalComponent(&component);
    // Once the register is linked to a component, reads carry the component clock's time, and a
    // string written at 1500 ms reads back with the new time.
    signal.OnChannelsCreated();
    signal.Read(vtq, result);
    EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(vtq.GetTimeStamp()));
    clock.SetMilliseconds(1500);
    Write(signal, CComVariant(L"text"));
    signal.Read(vtq, result);
    EXPECT_STREQ(L"text", vtq.GetValue().bstrVal);
    EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(vtq.GetTimeStamp()));
}

TEST(SignalKinds, ReadWriteCountCountsWhatItIsToldTo)
{
    CSignalClock clock;
    CClockComponent component;
    // counts holds the values from read, read, then the read after one write; the first read
    // returns 1, so a counted read includes itself.
    struct Case
    {
        bool reads;
        bool writes;
        std::vector<LONG> counts; // read, read, write, read
    };
    // Reads only gives 1, 2, then 3, because the write is not counted. Writes only gives 0, 0,
    // then 1. Both gives 1, 2, then 4, because the write makes 3 and the read makes 4.
    const Case cases[] = {
        {true, false, {1, 2, 3}},
        {false, true, {0, 0, 1}},
        {true, true, {1, 2, 4}},
    };
    for (const Case& c : cases)
    {
        CQELReadWriteCountSignal signal("Count", c.reads, c.writes);
        signal.SetSignalComponent(&component);
        std::vector<LONG> counts;
        counts.push_back(ReadCount(signal));
        counts.push_back(ReadCount(signal));
        Write(signal, CComVariant(99L));
        counts.push_back(ReadCount(signal));
        EXPECT_EQ(c.counts, counts) << c.reads << c.writes;
    }
}

TEST(SignalKinds, CountedReadsFromTwoThreadsAreNeverLost)
{
    CSignalClock clock;
    CClockComponent component;
    CQELReadWriteCountSignal signal("Count", true, false);
    signal.SetSignalComponent(&component);
    constexpr int ReadsPerThread = 2000;
    auto reader = [&] {
        for (int i = 0; i < ReadsPerThread; ++i)
        {
            CVTQ vtq;
            HRESULT result = S_OK;
            signal.Read(vtq, result);
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    first.join();
    second.join();
    // 2000 reads from each thread plus this read make 4001; a lost increment would give less.
    EXPECT_EQ(2 * ReadsPerThread + 1, ReadCount(signal));
}

TEST(SignalKinds, MultipleElementRepeatsTheSourceValue)
{
    CSignalClock clock;
    CClockComponent component;
    CQELRegisterSignal source("R");
    source.SetSignalComponent(&component);
    Write(source, CComVariant(7L));
    CQELMultipleElementSignal signal(&source, 3);
    EXPECT_STREQ("MultipleElement(R,3)", signal.GetName());
    CVTQ vtq;
    HRESULT result = E_UNEXPECTED;
    signal.Read(vtq, result);
    EXPECT_EQ(S_OK, result);
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, vtq.GetValue().vt);
    SAFEARRAY* elements = vtq.GetValue().parray;
    EXPECT_EQ(1u, SafeArrayGetDim(elements));
    LONG lower = -1;
    LONG upper = -1;
    SafeArrayGetLBound(elements, 1, &lower);
    SafeArrayGetUBound(elements, 1, &upper);
    // Bounds 0 to 3 for a count of 3 mean four elements, each holding the source's 7.
    EXPECT_EQ(0, lower);
    EXPECT_EQ(3, upper);
    for (LONG i = 0; i <= upper; ++i)
    {
        CComVariant element;
        ASSERT_EQ(S_OK, SafeArrayGetElement(elements, &i, &element));
        EXPECT_EQ(VT_I4, element.vt);
        EXPECT_EQ(7, element.lVal);
    }
    EXPECT_EQ(0xC0, vtq.GetQuality());
    EXPECT_EQ(FileTimeToUInt64(clock.Now()), FileTimeToUInt64(vtq.GetTimeStamp()));

    CFailingSignal failing;
    failing.SetName("F");
    // A count of 0 over a failing source returns the source's error and leaves the caller's value,
    // time and quality as they were.
    CQELMultipleElementSignal overFailing(&failing, 0);
    CVTQ untouched(CComVariant(1L), FILETIME{5, 6}, 0x40);
    overFailing.Read(untouched, result);
    EXPECT_EQ(E_ACCESSDENIED, result);
    EXPECT_EQ(CVTQ(CComVariant(1L), FILETIME{5, 6}, 0x40), untouched);

    // A null source throws, and so does a negative count.
    EXPECT_THROW(CQELMultipleElementSignal(nullptr, 1), CInvalidArgException);
    EXPECT_THROW(CQELMultipleElementSignal(&source, -1), CInvalidArgException);
}
} // namespace
