/*
 * Checks that the shared empty and missing-argument variant constants already hold their types and
 * error code, with no setup.
 */
#include "foundation/variant/VariantConstants.h"

#include <gtest/gtest.h>

namespace
{
TEST(VariantConstantsTest, HoldTheirValuesFromTheStart)
{
    EXPECT_EQ(EmptyVariant.vt, VT_EMPTY);
    EXPECT_EQ(SecondEmptyVariant.vt, VT_EMPTY);
    EXPECT_EQ(MissingArgumentVariant.vt, VT_ERROR);
    EXPECT_EQ(MissingArgumentVariant.scode, DISP_E_PARAMNOTFOUND);
}
} // namespace
