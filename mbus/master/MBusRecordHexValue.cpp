/*
 * Turns the bytes of a tag's record into hex text. The tag's record number picks an entry in the
 * device's record index. That entry names a stored telegram and a byte range within its frame.
 */
#include "mbus/master/MBusRecordHexValue.h"

#include "mbus/master/MBusFrames.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/nodes/TextToBstr.h"

#include <cstdio>
#include <string>

bool GetRecordHexValue(const CMBusDeviceBranch& device, const CMBusTagLeaf& tag, VARIANT& value, WORD& quality)
{
    // The value is cleared first, so every failure leaves it empty.
    VariantClear(&value);
    if (tag.recordNumber < 0 || tag.recordNumber >= static_cast<int>(device.recordIndex.size()))
    {
        quality = MBusQuality::ConfigurationMismatch;
        return false;
    }
    const CMBusRecordIndexEntry& entry = device.recordIndex[tag.recordNumber];
    // An index entry that points past the stored telegrams also counts as a mismatch.
    if (entry.telegram >= device.telegrams.size())
    {
        quality = MBusQuality::ConfigurationMismatch;
        return false;
    }
    const CMBusTelegram& telegram = device.telegrams[entry.telegram];
    std::string text;
    char pair[4];
    // The loop stops at the frame size even when offset plus length reaches past it. The bytes
    // 0x0A and 0xFF give "0A FF", with no leading space.
    for (int i = entry.offset; i < entry.offset + entry.length && i < CMBusTelegram::FrameSize; ++i)
    {
        // The pair buffer holds a space, two hex digits and the terminator, which is exactly 4
        // characters.
        std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", telegram.frame[i]);
        text += pair;
    }
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = TextToBstr(text.c_str());
    quality = MBusQuality::Good;
    return true;
}
