// The attribute source of a tag read: the tag's columns and its device's marking of
// special records and answer structure. The caller adds the selected record (or the whole
// fixed-structure telegram), the data header and the device-text folder.
#pragma once

#include "mbus/texts/MBusAttributeFunctions.h"

class CMBusDeviceBranch;
class CMBusTagLeaf;

// Device flag (device column 24) that marks the records after manufacturer data.
inline constexpr int DeviceFlagMarksSpecialRecords = 0x01;

MBusAttributeSource MakeTagAttributeSource(const CMBusTagLeaf& tag, const CMBusDeviceBranch& device);
