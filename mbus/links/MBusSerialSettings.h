// The line settings of a channel's COM port: the DCB built from the configured baud
// index, data bits, parity, stop bits and handshake, and the time-outs that make reads
// return at once and bound every write by the time its bytes need on the wire.
#pragma once

#include <windows.h>

class CMBusChannelBranch;

inline constexpr int BaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int MaxParityCode = 4;
inline constexpr WORD SerialFlowLimit = 0x555;
inline constexpr char SerialXonChar = 0x11;
inline constexpr char SerialXoffChar = 0x13;
inline constexpr DWORD SerialInputQueue = 4096;
inline constexpr DWORD SerialOutputQueue = 2048;
// Bits a byte takes on the wire (start, 8 data, parity, stop), and what a write may take
// beyond its bytes' wire time.
inline constexpr DWORD SerialBitsPerByte = 11;
inline constexpr DWORD SerialWriteTimeoutConstant = 500;

// The DCB read from the port changed to the channel's settings.
void ApplySerialSettings(const CMBusChannelBranch& channel, DCB& dcb);
// Reads return at once; a write of n bytes may take n times the byte time at the baud
// rate (rounded up to whole ms) plus SerialWriteTimeoutConstant.
COMMTIMEOUTS MakeSerialTimeouts(DWORD baudRate);
