/*
 * PadText pads with spaces left, or right when true, leaving longer text whole.
 */
#include "mbus/texts/PaddedText.h"

#include <gtest/gtest.h>

namespace
{

TEST(PaddedText, PadsAtEitherEnd)
{
    EXPECT_EQ(PadText("12", 4, false), "  12");
    EXPECT_EQ(PadText("12", 4, true), "12  ");
    EXPECT_EQ(PadText("12345", 4, false), "12345");
}

} // namespace
