// One piece of a tag's write template during a write: its hexadecimal text and, in write
// mode 0, the part of the written text that this piece carries.
#pragma once

#include "platform/String.h"

struct CMBusWriteRecord
{
    CString text;      // upper-case hexadecimal digits
    int length = 0;    // of the text
    CString valueText; // write mode 0
};
