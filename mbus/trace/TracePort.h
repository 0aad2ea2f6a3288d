// The trace port: every frame sent and every piece of an answer received, streamed as
// records to one diagnostic client over TCP. The exchanges only append records to the
// held buffer and wake the port's thread; the thread alone touches the sockets. It
// takes the held records as a whole under the lock and sends them outside it, without
// blocking, unsent bytes kept in order, so neither a send nor a client that stops
// reading slows an exchange: once the held bytes (those taken and not yet sent
// included) would reach TracePortBufferSize it is dropped with the held records.
// Without a client, records gather up to that size and the oldest are dropped as a whole.
#pragma once

#include "mbus/trace/TracePortSettings.h"

#include <windows.h>

#include <string>

class CMBusChannelExchange;
class CMBusDeviceExchange;

inline constexpr int TracePortBufferSize = 1024000;
// Record stamp and separators.
inline constexpr int TracePortStampLength = 23;
inline constexpr int TracePortRecordOverhead = 5; // "\\", "\" and the direction pair
// The thread checks its client every step; a keep-alive goes out every 51st check.
inline constexpr DWORD TracePortCheckStep = 100;
inline constexpr DWORD TracePortKeepAliveInterval = 51 * TracePortCheckStep;
inline constexpr DWORD TracePortRelistenPause = 250;

// The buffer exists from communication start to stop, whether or not the port listens.
void CreateTracePortBuffer();
void FreeTracePortBuffer();
// The held bytes the port's thread has not taken yet (a copy).
std::string GetHeldTracePortBytes();

// Called by the frame exchange for each frame sent (direction 1) and each piece of an
// answer received (any other direction); the device may be NULL.
void SendTracePortRecord(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes,
                         int count, int direction);

// The server thread; its parameter is a CTracePortSettings that lives until stop.
DWORD WINAPI TracePortThread(LPVOID settings);
// Wakes the thread so that it sees the running flag cleared.
void WakeTracePortThread();
// The port the thread listens on, 0 while it does not (port 0 in the settings asks the
// system for a free one).
USHORT GetTracePortListeningPort();
