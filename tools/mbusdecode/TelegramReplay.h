// A meter's answers replayed from telegram bytes: each long frame of a byte stream is
// checked and indexed by the master's own walk as if the meter had just sent it, and
// tags read their values out of the device branch that holds them.
#pragma once

#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

class CMBusTagLeaf;

class CTelegramReplay
{
public:
    CTelegramReplay();

    // "68 13 13 68 ..." (blanks and line ends between the pairs) -> bytes; false when the
    // text is not hexadecimal byte pairs.
    static bool ParseHexText(const std::string& text, std::vector<BYTE>& bytes);
    // The long frames of the stream, cut to the receive buffer; other bytes are skipped.
    static std::vector<std::vector<BYTE>> SplitFrames(const std::vector<BYTE>& stream);

    // The frames as the answers of one poll; the unused bytes of the telegram store and
    // the work copy are filled with fill. Returns the number of frames that passed the
    // answer check.
    int Load(const std::vector<std::vector<BYTE>>& frames, BYTE fill = 0x00);
    // The tag's value out of the stored answers (the extraction, then the read scaling):
    // true with quality 0xC0.
    bool Read(CMBusTagLeaf& tag, VARIANT& value, WORD& quality);

    CMBusChannelBranch channel;
    CMBusDeviceBranch device;
};
