/*
 * Implements the fixed-frame checks on the offsets declared beside them, each counted from the
 * frame's first byte.
 */
#include "mbus/decoding/MBusAnswerLayout.h"

#include "mbus/decoding/MBusFrames.h"

bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept
{
    return frame.length >= MBusFixedFrame::MinLength &&
           frame.At(MBusFixedFrame::LengthField) >= MBusFixedFrame::MinLengthField;
}

int FixedCounterOffset(int recordNumber) noexcept
{
    return recordNumber == MBusFixedFrame::Counter2Record ? MBusFixedFrame::Counter2 : MBusFixedFrame::Counter1;
}

int FixedFrameUserDataEnd(const BYTE* frame) noexcept
{
    // E.g. an L field of 0x13 (19) puts the end of the user data at 4 + 19 = 23.
    return MBusFrame::CField + frame[MBusFixedFrame::LengthField];
}
