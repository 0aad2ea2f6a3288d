// One request and its answer on a channel's link: the request the master has put into
// the send buffer goes out, the answer is collected and checked, silence and rejected
// answers are retried, and a device that failed is held back for its back-off time.
// Runs on the thread of a tag read or write with the channel lock held.
#pragma once

#include "mbus/links/MBusLinkOpener.h"

#include <windows.h>

class CMBusChannelExchange;
class CMBusDeviceExchange;

// Steps of the answer polling and of the on-demand connection wait.
inline constexpr DWORD AnswerPollStep = 10;
inline constexpr DWORD ConnectWaitStep = 10;
// An on-demand connection is waited for at most this long: a connect and a name lookup
// fit well within it, and a connection thread that is not there cannot end the wait.
inline constexpr DWORD ConnectWaitLimit = 3 * ConnectTimeout;
// The pause after a good answer sleeps in steps of at most this, so that a stop ends it.
inline constexpr DWORD PauseStep = 100;

// true when a good answer is in the receive buffer. On failure the quality is 0x18 or,
// after a read error, 0x08; it is left as it was on success and when the receive
// buffer filled without a complete frame. When communication stops (the running flag
// clears), the answer wait fails at once (0x18, no further try) and the pause after a
// good answer ends, whatever the configured times.
bool ExchangeFrame(CMBusChannelExchange& channel, CMBusDeviceExchange& device, WORD& quality);
