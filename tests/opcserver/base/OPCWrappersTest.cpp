/*
 * Checks that InitOPCITEMVQT starts with an empty value and no quality or timestamp specified. It
 * then checks that CopyVTQToOPCITEMVQT copies all three from a VTQ record and marks both as
 * specified.
 */
#include "opcserver/base/OPCWrappers.h"

#include "foundation/time/FileTime.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

TEST(OPCWrappers, VtqToItemVqt)
{
    OPCITEMVQT vqt;
    InitOPCITEMVQT(&vqt);
    EXPECT_EQ(vqt.vDataValue.vt, VT_EMPTY);
    EXPECT_FALSE(vqt.bQualitySpecified);
    EXPECT_FALSE(vqt.bTimeStampSpecified);
    const FILETIME someTime = UInt64ToFileTime(0x01D9000012345678ULL);
    const CVTQ record(CComVariant(L"v"), someTime, 0x40);
    EXPECT_EQ(CopyVTQToOPCITEMVQT(&vqt, record), S_OK);
    EXPECT_STREQ(vqt.vDataValue.bstrVal, L"v");
    EXPECT_EQ(vqt.wQuality, 0x40);
    EXPECT_TRUE(vqt.bQualitySpecified);
    EXPECT_TRUE(vqt.bTimeStampSpecified);
    EXPECT_EQ(FileTimeToUInt64(vqt.ftTimeStamp), FileTimeToUInt64(someTime));
    VariantClear(&vqt.vDataValue);
}
