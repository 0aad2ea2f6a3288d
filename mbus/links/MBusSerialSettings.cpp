#include "mbus/links/MBusSerialSettings.h"

#include "mbus/nodes/MBusChannelBranch.h"

namespace
{
// The DCB flag word: fBinary bit 0, fParity 1, fOutxCtsFlow 2, fOutxDsrFlow 3,
// fDtrControl 4-5, fDsrSensitivity 6, fTXContinueOnXoff 7, fOutX 8, fInX 9,
// fErrorChar 10, fNull 11, fRtsControl 12-13, fAbortOnError 14.
constexpr DWORD ParityFlag = 0x0002;
constexpr DWORD KeptFlags = 0xFFFFC093;
constexpr DWORD PlainFlags = 0x4011;     // binary, DTR enabled, abort on error
constexpr DWORD HandshakeFlags = 0x501D; // and CTS/DSR output flow, RTS enabled
constexpr int SevenDataBits = 7;
constexpr int HardwareHandshake = 1;
constexpr int MaxStopBitsCode = 2;

DWORD& FlagWord(DCB& dcb)
{
    // The bit fields follow BaudRate as one 32-bit word.
    return *reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(&dcb.BaudRate) + sizeof dcb.BaudRate);
}
} // namespace

void ApplySerialSettings(const CMBusChannelBranch& channel, DCB& dcb)
{
    const int baudCount = static_cast<int>(sizeof BaudRates / sizeof BaudRates[0]);
    if (channel.baudRateIndex >= 0 && channel.baudRateIndex < baudCount)
        dcb.BaudRate = static_cast<DWORD>(BaudRates[channel.baudRateIndex]);
    dcb.ByteSize = channel.dataBits == SevenDataBits ? 7 : 8;
    dcb.Parity = static_cast<BYTE>(channel.parity);
    if (channel.stopBits >= 0 && channel.stopBits <= MaxStopBitsCode)
        dcb.StopBits = static_cast<BYTE>(channel.stopBits);
    dcb.XonLim = SerialFlowLimit;
    dcb.XoffLim = SerialFlowLimit;
    dcb.XonChar = SerialXonChar;
    dcb.XoffChar = SerialXoffChar;
    DWORD& flags = FlagWord(dcb);
    flags = channel.parity != 0 ? flags | ParityFlag : flags & ~ParityFlag;
    flags &= KeptFlags;
    flags |= channel.handshake == HardwareHandshake ? HandshakeFlags : PlainFlags;
}

COMMTIMEOUTS MakeSerialTimeouts(DWORD baudRate)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    const DWORD rate = baudRate > 0 ? baudRate : static_cast<DWORD>(BaudRates[0]);
    timeouts.WriteTotalTimeoutMultiplier = (SerialBitsPerByte * 1000 + rate - 1) / rate;
    timeouts.WriteTotalTimeoutConstant = SerialWriteTimeoutConstant;
    return timeouts;
}
