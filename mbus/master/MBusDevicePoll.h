// A tag read's road to the meter: poll the device unless its stored answers are fresh
// (init and selection steps, then REQ_UD2 for as many telegrams as the meter announces
// and the configuration allows). The device branch decodes the tag's record out of the
// stored answers. Runs with the channel lock held.
#pragma once

#include <windows.h>

class CMBusChannelExchange;
class CMBusDeviceExchange;

// Stamps the channel's last activity around the poll; only serial, TCP and UDP links
// are read. true when the device's stored answers can be decoded; false when the poll
// failed, with the quality set (left as it was for a link that carries no frames).
bool PollDeviceForRead(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality);

// The link types that carry M-Bus frames.
bool IsFrameLink(int linkType);
