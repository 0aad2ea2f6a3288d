/*
 * Builds the attribute source of a tag read from the tag's decode settings and byte offset, the
 * device's answer structure, and its special-record marking.
 */
#include "mbus/nodes/TagAttributeSource.h"

#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"

MBusAttributeSource MakeTagAttributeSource(const CMBusTagLeaf& tag, const CMBusDeviceBranch& device)
{
    MBusAttributeSource source;
    source.tag = tag.GetDecodeSettings();
    source.byteOffset = tag.byteOffset;
    source.fixedStructure = device.structureFlag == 0;
    // Only the DeviceFlagMarksSpecialRecords bit of the device flags sets this.
    source.marksSpecialRecords = (device.deviceFlags & DeviceFlagMarksSpecialRecords) != 0;
    source.specialRecordNumber = device.specialRecordNumber;
    return source;
}
