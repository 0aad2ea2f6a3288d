/*
 * Tests CCoTaskStringArray, which owns task-allocated strings placed either in a caller's array or
 * in one it allocates itself. On destruction it frees and nulls the strings in the slots handed
 * out through Slot, including when an exception unwinds the scope. Release hands the array and its
 * strings over instead. Slots below the highest one reached are nulled, and slots never reached
 * keep what the caller left there.
 */
#include "foundation/com/CoTaskStringArray.h"
#include "foundation/com/CoTaskStrings.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// -1 cast to a pointer is a value no allocation returns, so a slot still holding it was never
// written by the array.
LPOLESTR const Untouched = reinterpret_cast<LPOLESTR>(static_cast<INT_PTR>(-1));

TEST(CoTaskStringArrayTest, CallersSlotsAreClearedUnlessReleased)
{
    LPOLESTR slots[4] = {Untouched, Untouched, Untouched, Untouched};
    {
        CCoTaskStringArray strings(slots, 4);
        ASSERT_EQ(CoTaskAllocStringA("Pump", strings.Slot(0), false), S_OK);
        ASSERT_EQ(CoTaskAllocStringA("Flow", strings.Slot(1), false), S_OK);
        EXPECT_STREQ(slots[1], L"Flow");
    }
    // The placed strings are gone; a slot never reached still holds what the caller left.
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    EXPECT_EQ(slots[2], Untouched);

    {
        CCoTaskStringArray strings(slots, 4);
        ASSERT_EQ(CoTaskAllocStringA("Pump", strings.Slot(0), false), S_OK);
        // A slot reached out of order clears the ones before it.
        ASSERT_EQ(CoTaskAllocStringA("Level", strings.Slot(3), false), S_OK);
        EXPECT_EQ(slots[2], nullptr);
        // Release returns the caller's own array, and from then on the destructor frees nothing.
        EXPECT_EQ(strings.Release(), slots);
    }
    EXPECT_STREQ(slots[0], L"Pump");
    EXPECT_STREQ(slots[3], L"Level");
    CoTaskMemFree(slots[0]);
    CoTaskMemFree(slots[3]);
}

TEST(CoTaskStringArrayTest, AnExceptionWhileFillingLeavesNothingBehind)
{
    LPOLESTR slots[2] = {Untouched, Untouched};
    try
    {
        CCoTaskStringArray strings(slots, 2);
        ASSERT_EQ(CoTaskAllocStringA("Pump", strings.Slot(0), false), S_OK);
        throw std::runtime_error("meter gone");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[1], Untouched);
}

TEST(CoTaskStringArrayTest, AllocatedArrayStartsEmptyAndGoesToTheCaller)
{
    CCoTaskStringArray strings;
    ASSERT_TRUE(strings.Allocate(3));
    EXPECT_EQ(strings[0], nullptr);
    EXPECT_EQ(strings[2], nullptr);
    ASSERT_EQ(CoTaskAllocStringA("Energy", strings.Slot(1), false), S_OK);
    // Index 3 is one past the end of a three-slot array.
    EXPECT_THROW(strings.Slot(3), CInvalidArgException);
    LPOLESTR* released = strings.Release();
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released[0], nullptr);
    EXPECT_STREQ(released[1], L"Energy");
    EXPECT_EQ(released[2], nullptr);
    CoTaskMemFree(released[1]);
    CoTaskMemFree(released);

    // An empty array is still a block the caller can free, as the allocator's other
    // owners hand out.
    ASSERT_TRUE(strings.Allocate(0));
    LPOLESTR* empty = strings.Release();
    EXPECT_NE(empty, nullptr);
    CoTaskMemFree(empty);
    // After Release the object holds no array, so even slot 0 is out of range.
    EXPECT_THROW(strings.Slot(0), CInvalidArgException);
}
} // namespace
