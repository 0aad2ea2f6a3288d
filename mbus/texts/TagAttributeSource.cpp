/*
 * Copies a tag leaf's type, record number, bit, flags, scaling and byte offset into an attribute
 * source, and takes the structure and special-record settings from its device branch.
 */
#include "mbus/texts/TagAttributeSource.h"

#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"

MBusAttributeSource MakeTagAttributeSource(const CMBusTagLeaf& tag, const CMBusDeviceBranch& device)
{
    MBusAttributeSource source;
    source.tag.canonicalType = static_cast<VARTYPE>(tag.canonicalType);
    source.tag.recordNumber = tag.recordNumber;
    // The tag's bit number goes into the field that may also hold a date form.
    source.tag.bitNumberOrDateForm = tag.bitNumber;
    source.tag.flags = tag.flags;
    source.tag.offset = tag.offset;
    source.tag.gain = tag.gain;
    source.tag.decimals = tag.decimals;
    source.byteOffset = tag.byteOffset;
    // A structureFlag of 0 means a fixed structure; any other value means none.
    source.fixedStructure = device.structureFlag == 0;
    source.marksSpecialRecords = (device.deviceFlags & DeviceFlagMarksSpecialRecords) != 0;
    source.specialRecordNumber = device.specialRecordNumber;
    return source;
}
