// The value of a tag until the record extraction is in the driver: the bytes of the
// tag's record (its position in the record index) as hex text, good quality. A record
// number outside the index gives quality 0x04.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CMBusDeviceBranch;
class CMBusTagLeaf;

bool GetRecordHexValue(const CMBusDeviceBranch& device, const CMBusTagLeaf& tag, VARIANT& value, WORD& quality);
