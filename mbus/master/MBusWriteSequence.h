// A tag write's road to the meter: the selection of a secondary-addressed device and
// the SND_UD frames of the tag's write template. Runs with the channel lock held.
#pragma once

#include <windows.h>
#include <oaidl.h>

class CMBusChannelExchange;
class CMBusDeviceExchange;
class CMBusTagWrite;

// Write codes of the sequence.
namespace MBusWriteCode
{
inline constexpr int Success = 0;
inline constexpr int ExchangeFailed = 10;
// An unknown link type or write mode, or value and template pieces that do not match.
inline constexpr int CannotWrite = 15;
inline constexpr int NotAString = 24;    // write mode 0 and 4 need a text
inline constexpr int NotEncodable = 32;  // the value (or template) cannot be put into a frame
inline constexpr int NotAcknowledged = 36;
inline constexpr int NoEncoder = 39;     // the template's DIF data-field code has none
} // namespace MBusWriteCode

// Builds the next frame of a write into the send buffer and returns its write code
// (0: a frame is ready). The built-in one is the tag's write template encoder; tests
// install their own.
class CMBusWriteRequestBuilder
{
public:
    virtual ~CMBusWriteRequestBuilder() = default;

    virtual int BuildWriteRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                                  const VARIANT& value, WORD& quality);

    static CMBusWriteRequestBuilder& GetInstance();
    // Installs a builder (NULL restores the built-in one) and returns the one it replaces.
    static CMBusWriteRequestBuilder* SetInstance(CMBusWriteRequestBuilder* builder);
};

// Stamps the channel's last activity around the write; only serial, TCP and UDP links
// are written. Returns the write code.
// forcesPoll: every frame exchanged makes the next read poll (the tag's flag 0x20).
int WriteTagToDevice(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                     bool forcesPoll, const VARIANT& value, WORD& quality);
int RunWriteSequence(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                     bool forcesPoll, const VARIANT& value, WORD& quality);
