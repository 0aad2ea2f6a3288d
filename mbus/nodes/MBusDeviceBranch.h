// The address-space branch of one meter: the settings of its [DEVICE] row (poll
// settings, address, data-send bytes), the answers of its last poll, which the master
// fills (CMBusDeviceExchange), and the tag values decoded out of them.
#pragma once

#include "mbus/config/MBusPollSettings.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "opcserver/runtime/QELBranch.h"

#include <oaidl.h>

class CMBusChannelBranch;
class CMBusChannelExchange;
class CMBusDeviceGroup;
class CMBusTagLeaf;

// The address text a badly formed secondary address is replaced by.
inline constexpr char ZeroSecondaryAddressText[] = "00000000.0000.00.00";

class CMBusDeviceBranch : public CQELBranch, public CMBusDeviceExchange
{
public:
    static constexpr int MaxPrimaryAddress = 255;

    CMBusDeviceBranch();
    ~CMBusDeviceBranch() override;

    CString GetTraceName() const override { return GetName(); }

    // The [DEVICE] row with its channel and group (or none); the node name becomes the
    // device key. false when the row has fewer than 25 fields.
    bool Parse(const CStringArray& row, const CMBusChannelBranch& channel, const CMBusDeviceGroup* group);

    // The secondary address was badly formed and replaced by the all-zero address.
    bool HadAddressFormatError() const { return m_addressFormatError; }
    // The primary address is outside 0 to 255: only its low byte is sent and compared.
    bool IsPrimaryAddressOutOfRange() const { return m_primaryAddressOutOfRange; }
    // The times that were still negative once inherited and took the channel's value.
    const CMBusTimeReplacements& ReplacedTimes() const { return m_replacedTimes; }

    // Configured fields.
    CString groupName;
    CString text;
    CString addressText;

    // A tag read on the channel: the master polls the device unless its stored answers
    // are fresh (PollDeviceForRead), then the tag's value is taken out of them. time is
    // the system time at the end. Under the channel lock.
    bool ReadTag(CMBusChannelExchange& channel, CMBusTagLeaf& tag, VARIANT& value, WORD& quality, FILETIME& time);
    // The tag's value out of the stored answers, in the structure of the last answer.
    bool GetStoredValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality);
    // The tag's value out of the stored answers, in the variable (CI 0x72) or fixed
    // (CI 0x73) data structure: the VARIANT is cleared, the quality set, and true comes
    // back exactly when the quality is good. A record that does not exist reads the
    // out-of-limit text for a VT_BSTR tag, else quality 0x04. A header Function sets the
    // tag's record number to 0 for good. Under the channel lock.
    bool GetVariableStructureValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality);
    bool GetFixedStructureValue(CMBusTagLeaf& tag, VARIANT& value, WORD& quality);
    // "DR" and the record number, blank-padded to 5 characters, then "N/A (Out of limit)".
    static CString OutOfLimitText(int recordNumber);

    // The copy of the record being decoded; the decoders read nothing else. A fixed
    // frame longer than this is cut (its counters end at byte 22).
    static constexpr int WorkCopySize = 256;
    BYTE workCopy[WorkCopySize] = {};

private:
    // Copies count bytes of the telegram from offset, never past the stored frame or
    // the work copy; returns the number copied.
    int CopyToWorkCopy(const CMBusRecordIndexEntry& entry, int offset, int count);
    // A fixed-structure answer's entry covers the whole frame, but its fields lie in the
    // user data: the bytes before the checksum, also where a short answer ends before
    // its fields do.
    int FixedUserDataEnd(const CMBusRecordIndexEntry& entry) const;
    int CopyFromTelegram(const CMBusRecordIndexEntry& entry, int offset, int count, BYTE* target, int capacity) const;
    // The record attribute and header texts of the tag, out of the work copy (length
    // bytes) and the variable structure's data header.
    void ReadRecordAttribute(const CMBusTagLeaf& tag, VARIANT& value, WORD& quality, int length) const;
    bool ReadMissingRecord(const CMBusTagLeaf& tag, VARIANT& value, WORD& quality) const;

    void ParseAddress(const CString& address);
    void ParseSecondaryAddress(const CString& address);
    void ParseDataSend();

    bool m_addressFormatError = false;
    bool m_primaryAddressOutOfRange = false;
    CMBusTimeReplacements m_replacedTimes;
};
