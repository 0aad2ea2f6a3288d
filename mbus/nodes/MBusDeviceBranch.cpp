/*
 * Parses one [DEVICE] row into poll settings, a primary or secondary address and data-send bytes,
 * and later decodes tag values out of the telegrams a poll left in this object. Parse fixes the
 * order: poll settings come from the row, then the group, then the channel, and negative times are
 * replaced from the channel before the address and data-send text are read. A tag read goes
 * through ReadTag, which polls through PollDeviceForRead and then calls GetStoredValue.
 * GetStoredValue picks the variable or fixed structure by structureFlag, copies the chosen record
 * into the shared workCopy, and hands it either to the attribute functions or to the function
 * table. Because workCopy is overwritten by each read that finds a record, the callers hold the
 * channel lock.
 */
#include "mbus/nodes/MBusDeviceBranch.h"

#include "foundation/time/TimeSource.h"
#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/ConfigurationKeys.h"
#include "mbus/config/DeviceTextFolder.h"
#include "mbus/config/HexText.h"
#include "mbus/config/MBusDeviceGroup.h"
#include "mbus/config/RowFields.h"
#include "mbus/decoding/MBusAnswerLayout.h"
#include "mbus/decoding/MBusFunctionTable.h"
#include "mbus/decoding/VariantText.h"
#include "mbus/master/MBusDevicePoll.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/nodes/TagAttributeSource.h"
#include "mbus/trace/TraceLog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
namespace Column
{
// Column numbers of the [DEVICE] row that are read only here; the other fields come through
// ConfigColumn and the poll settings.
constexpr int Address = 19;
constexpr int DeviceFlags = 24;
} // namespace Column

// FFFFFFFF.FFFF.FF.FF and FFFFFFFF.FFFF.FF.FF:FFFFFFFF
constexpr int SecondaryAddressLength = 19;
// The 19-character base address, the colon and 8 hex digits: 19 + 1 + 8 = 28.
constexpr int ExtendedAddressLength = 28;
constexpr int ExtensionSeparatorPosition = 19;
// Digit pairs of the 8 address bytes and of the 4 extension bytes, in byte order.
constexpr int AddressPairPositions[] = {6, 4, 2, 0, 11, 9, 14, 17};
// The pairs run backwards, so "…:12345678" gives extension bytes 0x78, 0x56, 0x34, 0x12.
constexpr int ExtensionPairPositions[] = {26, 24, 22, 20};
// The record number of the out-of-limit text fills this many characters with "DR".
constexpr int OutOfLimitNumberWidth = 5;
// In the fixed structure, record numbers up to 2 are accepted; only larger ones read the
// out-of-limit text.
constexpr int FixedMaxRecordNumber = 2;

// A header Function reads record 0, and the tag keeps that number.
void UseHeaderRecord(CMBusTagLeaf& tag)
{
    // The tag itself is changed, and this runs before the range check, so a header Function never
    // reads the out-of-limit text while at least one record exists.
    if (MBusFunctionTable::IsHeaderFunction(tag.function))
        tag.recordNumber = 0;
}

// The sub-code lands in the upper nibble.
constexpr int ResetSubCodeFactor = 16;

// Both digits of each pair must be hex; the caller checks the length first, so no position lies
// past the end of the text.
bool PairsAreHex(const CString& text, const int* positions, int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (!IsHexDigit(text[positions[i]]) || !IsHexDigit(text[positions[i] + 1]))
            return false;
    }
    return true;
}

// Multiplies in 64 bits and clamps, so 3 becomes 48 (0x30) and 200000000 becomes INT_MAX instead
// of overflowing.
int ScaledSubCode(int subCode)
{
    const long long scaled = static_cast<long long>(subCode) * ResetSubCodeFactor;
    if (scaled > INT_MAX)
        return INT_MAX;
    if (scaled < INT_MIN)
        return INT_MIN;
    return static_cast<int>(scaled);
}
} // namespace

// CQELBranchBase is a virtual base, so this most-derived class must initialize it itself.
CMBusDeviceBranch::CMBusDeviceBranch() : CQELBranchBase(nullptr), CQELBranch(nullptr)
{
}

CMBusDeviceBranch::~CMBusDeviceBranch() = default;

// A short row returns false before any member is touched.
bool CMBusDeviceBranch::Parse(const CStringArray& row, const CMBusChannelBranch& channel,
                              const CMBusDeviceGroup* group)
{
    if (row.GetSize() < MinFields::Device)
        return false;
    // The name is set before the address is parsed, because the format trace of a bad secondary
    // address quotes it.
    groupName = row[ConfigColumn::Group];
    SetName(MakeDeviceKey(row));
    text = row[ConfigColumn::Text];

    if (group != nullptr)
    {
        // What the row leaves unset comes from the group, and whatever is still unset comes from
        // the channel.
        poll.ReadOrInherit(row, group->poll);
        poll.FillUnset(channel.poll);
    }
    else
        poll.ReadOrInherit(row, channel.poll); // an explicit -1 stays (but not as a time)
    // Cleared so that parsing the row again does not add to the list of an earlier parse.
    m_replacedTimes.clear();
    poll.ReplaceNegativeTimes(channel.poll, m_replacedTimes);

    GetIntField(row, Column::DeviceFlags, deviceFlags, 0);
    ParseAddress(row[Column::Address]);
    // Scaled after the poll settings are read, so the configured value is multiplied once per
    // parse.
    poll.resetSubCode = ScaledSubCode(poll.resetSubCode);
    // Runs after the poll settings are read, since the hex text lives in poll.dataSend.
    ParseDataSend();
    return true;
}

void CMBusDeviceBranch::ParseAddress(const CString& address)
{
    addressText = address;
    // Text without a dot is a decimal primary address; an out-of-range value such as "300" is kept
    // as 300 and only flagged.
    if (address.Find('.') < 0)
    {
        secondaryFlag = 0;
        primaryAddress = ParseDecimalInt(address);
        m_primaryAddressOutOfRange = primaryAddress < 0 || primaryAddress > MaxPrimaryAddress;
        return;
    }
    primaryAddress = SecondaryAddressingPrimary;
    secondaryFlag = 1;
    // A copy is upper-cased, so lower-case hex passes the digit check and the stored text is in
    // capitals.
    ParseSecondaryAddress(CString(address).MakeUpper());
}

void CMBusDeviceBranch::ParseSecondaryAddress(const CString& address)
{
    // The separators at 8, 13 and 16 are not looked at; F digits stay wildcards.
    const int length = address.GetLength();
    // Extended only with exactly 28 characters and the first colon at position 19.
    const bool extended = length == ExtendedAddressLength && address.Find(':') == ExtensionSeparatorPosition;
    bool wellFormed = (length == SecondaryAddressLength || extended) &&
                      PairsAreHex(address, AddressPairPositions, SecondaryAddressSize) &&
                      (!extended || PairsAreHex(address, ExtensionPairPositions, ExtensionSize));
    CString used = address;
    // A malformed address is traced, flagged and parsed as the all-zero text, so every secondary
    // address byte becomes 0.
    if (!wellFormed)
    {
        WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent,
                   "Device " + GetName() + " with address " + address +
                       " has wrong Format: Shall be in format FFFFFFFF.FFFF.FF.FF(:FFFFFFFF)",
                   TraceLevelInfo);
        m_addressFormatError = true;
        used = ZeroSecondaryAddressText;
    }
    // Replaces the text ParseAddress stored with the upper-cased or replacement text.
    addressText = used;
    // For example, "12345678.ABCD.01.07" gives the bytes 78 56 34 12 CD AB 01 07.
    for (int i = 0; i < SecondaryAddressSize; ++i)
        secondaryAddress[i] = HexPairAt(used, AddressPairPositions[i]);
    // Extension bytes and the extended flag are set only for well-formed extended text.
    if (wellFormed && extended)
    {
        for (int i = 0; i < ExtensionSize; ++i)
            extension[i] = HexPairAt(used, ExtensionPairPositions[i]);
        extendedFlag = 1;
    }
}

// The text must have an even length, hold only hex digits and give at most MaxDataSendBytes bytes.
// Otherwise the count stays 0 and the device is flagged.
void CMBusDeviceBranch::ParseDataSend()
{
    dataSendCount = 0;
    if (poll.dataSend.IsEmpty())
        return;
    // The stored setting itself is upper-cased, so "0a1b" becomes "0A1B" and yields 0x0A, 0x1B
    // with a count of 2.
    poll.dataSend.MakeUpper();
    const CString& digits = poll.dataSend;
    if (digits.GetLength() % 2 != 0 || digits.GetLength() > 2 * MaxDataSendBytes || !IsHexText(digits))
    {
        m_dataSendInvalid = true;
        return;
    }
    for (int i = 0; i < digits.GetLength(); i += 2)
        dataSendBytes[dataSendCount++] = HexPairAt(digits, i);
}

CString CMBusDeviceBranch::OutOfLimitText(int recordNumber)
{
    char text[32];
    // "%-*s" pads "DR7" to "DR7  ", but a longer number is not cut: 12345 gives "DR12345N/A (Out
    // of limit)". Even "DR-2147483648" plus the 18-character tail is 31 characters and fits the
    // buffer with its terminator.
    std::snprintf(text, sizeof text, "%-*s%s", OutOfLimitNumberWidth, ("DR" + std::to_string(recordNumber)).c_str(),
                  "N/A (Out of limit)");
    return CString(text);
}

int CMBusDeviceBranch::CopyFromTelegram(const CMBusRecordIndexEntry& entry, int offset, int count, BYTE* target,
                                        int capacity) const
{
    // An index entry naming a telegram that is not stored copies nothing.
    if (entry.telegram >= telegrams.size())
        return 0;
    const CMBusTelegram& telegram = telegrams[entry.telegram];
    const int stored = std::min<int>(telegram.length, CMBusTelegram::FrameSize);
    // Clamped at 0, so an offset past the stored bytes copies nothing. For example, 40 stored
    // bytes, offset 30, count 20 and capacity 256 copy 10 bytes.
    const int copied = std::max(0, std::min({count, stored - offset, capacity}));
    if (copied > 0)
        std::memcpy(target, telegram.frame + offset, copied);
    return copied;
}

int CMBusDeviceBranch::FixedUserDataEnd(const CMBusRecordIndexEntry& entry) const
{
    if (entry.telegram >= telegrams.size())
        return 0;
    const int userDataEnd = FixedFrameUserDataEnd(telegrams[entry.telegram].frame);
    // The shorter of the entry and the frame's user data, so a short answer stops where its bytes
    // end.
    return std::min<int>(entry.length, userDataEnd);
}

int CMBusDeviceBranch::CopyToWorkCopy(const CMBusRecordIndexEntry& entry, int offset, int count)
{
    return CopyFromTelegram(entry, offset, count, workCopy, WorkCopySize);
}

void CMBusDeviceBranch::ReadRecordAttribute(const CMBusTagLeaf& tag, VARIANT& value, WORD& quality,
                                            int length) const
{
    MBusAttributeSource source = MakeTagAttributeSource(tag, *this);
    source.record = MBusRecord{workCopy, length};
    // Zeroed, so a header copied short leaves zeros behind it.
    BYTE header[MBusVariableHeader::Size] = {};
    // Only the variable structure has a data header; it is taken from the first index entry and
    // capped at the header size.
    if (!source.fixedStructure && !recordIndex.empty())
    {
        const CMBusRecordIndexEntry& entry = recordIndex.front();
        source.header = MBusRecord{
            header, CopyFromTelegram(entry, entry.offset, entry.length, header, MBusVariableHeader::Size)};
    }
    source.textFolder = static_cast<const char*>(GetDeviceTextFolder());
    MBusAttributeFunctions(source).Read(tag.function, value, quality);
}

bool CMBusDeviceBranch::ReadMissingRecord(const CMBusTagLeaf& tag, VARIANT& value, WORD& quality) const
{
    // Only a text tag can carry the out-of-limit text. Any other type reports the mismatch, and
    // false goes back.
    if (tag.canonicalType != VT_BSTR)
    {
        quality = MBusQuality::ConfigurationMismatch;
        return false;
    }
    // The quality stays good as the caller set it, so the text reads as a good value.
    SetVariantText(value, std::string(OutOfLimitText(tag.recordNumber).View()));
    return true;
}

bool CMBusDeviceBranch::ReadTag(CMBusChannelExchange& channel, CMBusTagLeaf& tag, VARIANT& value, WORD& quality,
                                FILETIME& time)
{
    // If the poll fails, no stored value is read and the poll's quality stands; the time is taken
    // either way.
    const bool result = PollDeviceForRead(channel, *this, quality) && GetStoredValue(tag, value, quality);
    time = CTimeSource::GetInstance().ReadSystemTime();
    return result;
}

bool CMBusDeviceBranch::GetStoredValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality)
{
    // A nonzero structureFlag means the last answer had the variable structure.
    return structureFlag != 0 ? GetVariableStructureValue(tag, value, quality)
                              : GetFixedStructureValue(tag, value, quality);
}

bool CMBusDeviceBranch::GetVariableStructureValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality)
{
    VariantClear(&value);
    quality = MBusQuality::Good;
    UseHeaderRecord(tag);
    // A negative number also fails this check. With 5 entries, record 5 reads the out-of-limit
    // text.
    if (tag.recordNumber < 0 || tag.recordNumber >= static_cast<int>(recordIndex.size()))
        return ReadMissingRecord(tag, value, quality);
    const CMBusRecordIndexEntry& entry = recordIndex[tag.recordNumber];
    // The copy can be shorter than the entry when the stored frame or the work copy ends first.
    const int length = CopyToWorkCopy(entry, entry.offset, entry.length);
    if (MBusAttributeFunctions::Serves(tag.function))
        ReadRecordAttribute(tag, value, quality, length);
    else
        MBusFunctionTable(tag.GetDecodeSettings()).GetVariableValue(tag.function, value, quality,
                                                                    MBusRecord{workCopy, length});
    // The decoders report failure only through the quality.
    return quality == MBusQuality::Good;
}

bool CMBusDeviceBranch::GetFixedStructureValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality)
{
    VariantClear(&value);
    quality = MBusQuality::Good;
    UseHeaderRecord(tag);
    if (tag.recordNumber > FixedMaxRecordNumber || recordIndex.empty())
        return ReadMissingRecord(tag, value, quality);
    // Always the first entry, copied from byte 0 up to the user-data end; the record number
    // reaches the decoder only through GetDecodeSettings.
    const CMBusRecordIndexEntry& entry = recordIndex.front();
    const int length = CopyToWorkCopy(entry, 0, FixedUserDataEnd(entry));
    if (MBusAttributeFunctions::Serves(tag.function))
        ReadRecordAttribute(tag, value, quality, length);
    else
        MBusFunctionTable(tag.GetDecodeSettings()).GetFixedValue(tag.function, value, quality,
                                                                 MBusRecord{workCopy, length});
    return quality == MBusQuality::Good;
}
