// One stored answer frame of a device's last poll, from its first byte 0x68.
#pragma once

#include <windows.h>

struct CMBusTelegram
{
    static constexpr int FrameSize = 300;

    BYTE frame[FrameSize] = {}; // bytes behind the frame's length are unspecified
    WORD length = 0;            // bytes received
};
