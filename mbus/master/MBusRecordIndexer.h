// Stores an answer to REQ_UD2 in the device's telegram store and walks its data records
// into the record index. Every entry lies inside its frame, before the checksum byte.
#pragma once

class CMBusChannelExchange;
class CMBusDeviceExchange;

// The answer in the channel's receive buffer (checked by CheckAnswer, whose checksum the
// walk uses to find the frame end).
void IndexAnswer(CMBusChannelExchange& channel, CMBusDeviceExchange& device);

// A device's maximum telegrams as the 16-bit telegram counter can reach it.
int TelegramLimit(const CMBusDeviceExchange& device);
