// Where one data record of a device's stored answers lies.
#pragma once

#include <windows.h>

struct CMBusRecordIndexEntry
{
    WORD telegram = 0; // 0-based position in the device's telegram store
    WORD record = 0;   // position in the record index during the poll that made it
    WORD offset = 0;   // of the record's first byte in its telegram frame
    WORD length = 0;   // of the record in bytes
};
