/*
 * Tests CCoTaskStructArray with a Reading struct whose init and clear functions are given as
 * template arguments. A slot is initialised only when it, or a slot above it, is first reached. On
 * destruction, including exception unwinding, only the reached slots are cleared, as counted by
 * clearedReadings. Release hands the filled array over without clearing, leaving the caller to
 * clear and free it.
 */
#include "foundation/com/CoTaskStructArray.h"
#include "foundation/com/CoTaskStrings.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
struct Reading
{
    LPOLESTR name;
    int initialised;
};

// Global, so each test resets it before counting clears.
int clearedReadings = 0;

void InitReading(Reading* reading)
{
    reading->name = nullptr;
    reading->initialised = 1;
}

void ClearReading(Reading* reading)
{
    CoTaskMemFree(reading->name);
    reading->name = nullptr;
    ++clearedReadings;
}

using CReadingArray = CCoTaskStructArray<Reading, InitReading, ClearReading>;

TEST(CoTaskStructArrayTest, SlotsReachedAreClearedUnlessReleased)
{
    clearedReadings = 0;
    {
        CReadingArray readings;
        ASSERT_TRUE(readings.Allocate(5));
        ASSERT_EQ(CoTaskAllocStringA("Pump", &readings.Slot(0)->name, false), S_OK);
        // A slot reached out of order initialises the ones before it.
        ASSERT_EQ(CoTaskAllocStringA("Flow", &readings[2].name, false), S_OK);
        EXPECT_EQ(readings[1].initialised, 1);
        EXPECT_EQ(readings[1].name, nullptr);
        EXPECT_THROW(readings.Slot(5), CInvalidArgException);
    }
    // Only the slots reached were cleared; the two never reached were not touched.
    EXPECT_EQ(clearedReadings, 3);

    clearedReadings = 0;
    try
    {
        CReadingArray readings;
        ASSERT_TRUE(readings.Allocate(2));
        ASSERT_EQ(CoTaskAllocStringA("Level", &readings[0].name, false), S_OK);
        throw std::runtime_error("meter gone");
    }
    catch (const std::runtime_error&)
    {
    }
    // Only slot 0 was reached before the throw, so unwinding clears exactly one reading.
    EXPECT_EQ(clearedReadings, 1);
}

TEST(CoTaskStructArrayTest, ReleaseHandsTheFilledArrayToTheCaller)
{
    clearedReadings = 0;
    CReadingArray readings;
    ASSERT_TRUE(readings.Allocate(2));
    ASSERT_EQ(CoTaskAllocStringA("Energy", &readings[1].name, false), S_OK);
    Reading* released = readings.Release();
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released[0].initialised, 1);
    EXPECT_STREQ(released[1].name, L"Energy");
    EXPECT_THROW(readings.Slot(0), CInvalidArgException);
    // Release clears nothing; slot 1's string now belongs to the caller, who clears it below.
    EXPECT_EQ(clearedReadings, 0);
    ClearReading(&released[1]);
    CoTaskMemFree(released);

    // An empty array is still a block the caller can free.
    ASSERT_TRUE(readings.Allocate(0));
    Reading* empty = readings.Release();
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
}
}
