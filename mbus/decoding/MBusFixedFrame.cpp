/*
 * Counter checks on the FixedFrame constants: the frame needs 23 bytes and an L field of at least
 * 0x13.
 */
#include "mbus/decoding/MBusFixedFrame.h"

bool FixedFrameHoldsCounters(const MBusRecord& frame) noexcept
{
    return frame.length >= FixedFrameMinLength && frame.At(FixedFrameLengthField) >= FixedFrameMinLengthField;
}

int FixedCounterOffset(int recordNumber) noexcept
{
    return recordNumber == FixedCounter2Record ? FixedFrameCounter2 : FixedFrameCounter1;
}
