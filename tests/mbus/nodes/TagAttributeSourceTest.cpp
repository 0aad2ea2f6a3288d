// What a tag read hands the record attributes of its tag and device.
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/nodes/TagAttributeSource.h"

#include <gtest/gtest.h>
namespace
{
TEST(TagAttributeSource, TakesTheTagColumnsAndTheDevicesMarking)
{
    CMBusTagLeaf tag;
    tag.canonicalType = VT_BSTR;
    tag.recordNumber = 4;
    tag.bitNumber = 3;
    tag.flags = 0x0A;
    tag.byteOffset = 2;
    CMBusDeviceBranch device;
    device.deviceFlags = 0x01;
    device.specialRecordNumber = 7;
    device.structureFlag = 0;
    const MBusAttributeSource source = MakeTagAttributeSource(tag, device);
    EXPECT_EQ(source.tag.canonicalType, VT_BSTR);
    EXPECT_EQ(source.tag.recordNumber, 4);
    EXPECT_EQ(source.tag.bitNumberOrDateForm, 3);
    EXPECT_EQ(source.tag.flags, 0x0A);
    EXPECT_EQ(source.byteOffset, 2);
    EXPECT_TRUE(source.fixedStructure);
    EXPECT_TRUE(source.marksSpecialRecords);
    EXPECT_EQ(source.specialRecordNumber, 7);
    device.structureFlag = 1;
    device.deviceFlags = 0x02;
    EXPECT_FALSE(MakeTagAttributeSource(tag, device).fixedStructure);
    EXPECT_FALSE(MakeTagAttributeSource(tag, device).marksSpecialRecords);
}
} // namespace
