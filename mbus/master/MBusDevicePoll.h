// A tag read's road to the meter: poll the device unless its stored answers are fresh
// (init and selection steps, then REQ_UD2 for as many telegrams as the meter announces
// and the configuration allows), then pick the tag's record. Runs with the channel lock
// held.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CMBusChannelBranch;
class CMBusDeviceBranch;
class CMBusTagLeaf;

// Stamps the channel's last activity around the poll; only serial, TCP and UDP links
// are read. time is the system time at the end.
bool ReadTagFromDevice(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CMBusTagLeaf& tag,
                       VARIANT& value, WORD& quality, FILETIME& time);
bool PollDeviceAndDecode(CMBusChannelBranch& channel, CMBusDeviceBranch& device, CMBusTagLeaf& tag,
                         VARIANT& value, WORD& quality, FILETIME& time);

// The link types that carry M-Bus frames.
bool IsFrameLink(int linkType);
