/*
 * Checks that a manufacturer code splits into three five-bit letters, and that zero gives an empty
 * string.
 */
#include "mbus/decoding/ManufacturerLetters.h"

#include <gtest/gtest.h>

namespace
{

TEST(ManufacturerLetters, FiveBitGroups)
{
    EXPECT_EQ(ManufacturerToLetters(0), "");
    EXPECT_EQ(ManufacturerToLetters(0x0442), "ABB");
    EXPECT_EQ(ManufacturerToLetters(0x8442), "aBB"); // bit 15 is not masked
}

} // namespace
