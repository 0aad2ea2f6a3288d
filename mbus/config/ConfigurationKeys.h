// The keys by which configuration rows refer to each other. Channel key: area "_"
// channel, or the channel alone without an area; device key: group "_" device, or the
// device alone without a group. They become the node names of the channel and device
// branches.
#pragma once

#include "platform/String.h"
#include "platform/StringArray.h"

CString MakeChannelKey(const CStringArray& row);
CString MakeDeviceKey(const CStringArray& row);
