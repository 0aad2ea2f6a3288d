// The address-space branch of one meter: the settings of its [DEVICE] row (poll
// settings, address, data-send bytes) and the answers of its last poll (telegram
// store, record index, telegram counter), which the master fills.
#pragma once

#include "mbus/config/MBusPollSettings.h"
#include "mbus/master/MBusRecordIndexEntry.h"
#include "mbus/master/MBusTelegram.h"
#include "opcserver/runtime/QELBranch.h"

#include <oaidl.h>

#include <atomic>
#include <vector>

class CMBusChannelBranch;
class CMBusDeviceGroup;
class CMBusTagLeaf;

// The primary address that stands for "the selected device".
inline constexpr int SecondaryAddressingPrimary = 0xFD;
// The address text a badly formed secondary address is replaced by.
inline constexpr char ZeroSecondaryAddressText[] = "00000000.0000.00.00";

class CMBusDeviceBranch : public CQELBranch
{
public:
    static constexpr int MaxDataSendBytes = 20;
    static constexpr int SecondaryAddressSize = 8;
    static constexpr int ExtensionSize = 4;
    static constexpr int MaxPrimaryAddress = 255;

    CMBusDeviceBranch();
    ~CMBusDeviceBranch() override;

    // The [DEVICE] row with its channel and group (or none); the node name becomes the
    // device key. false when the row has fewer than 25 fields.
    bool Parse(const CStringArray& row, const CMBusChannelBranch& channel, const CMBusDeviceGroup* group);

    // The data-send text could not be turned into bytes (more than 40 digits, an odd
    // count or a character that is no hexadecimal digit): no data-send bytes.
    bool IsDataSendInvalid() const { return m_dataSendInvalid; }
    // The secondary address was badly formed and replaced by the all-zero address.
    bool HadAddressFormatError() const { return m_addressFormatError; }
    // The primary address is outside 0 to 255: only its low byte is sent and compared.
    bool IsPrimaryAddressOutOfRange() const { return m_primaryAddressOutOfRange; }
    // The times that were still negative once inherited and took the channel's value.
    const CMBusTimeReplacements& ReplacedTimes() const { return m_replacedTimes; }

    // Configured fields.
    CString groupName;
    CString text;
    CMBusPollSettings poll; // the application-reset sub-code is stored multiplied by 16
    BYTE dataSendBytes[MaxDataSendBytes] = {};
    int dataSendCount = 0;
    CString addressText;
    int primaryAddress = 0;
    BYTE secondaryAddress[SecondaryAddressSize] = {}; // id LSB first, manufacturer, version, medium
    BYTE extension[ExtensionSize] = {};               // fabrication number, LSB first
    BYTE secondaryFlag = 0;
    BYTE extendedFlag = 0;
    int deviceFlags = 0;

    // Answers of the last poll, filled and read under the channel lock.
    std::vector<CMBusTelegram> telegrams;
    std::vector<CMBusRecordIndexEntry> recordIndex;
    WORD telegramCounter = 0; // number, from 1, of the telegram being requested
    WORD recordCounter = 0;   // records indexed in the current poll
    BYTE reqUd2Control = 0x5B; // C field of the next REQ_UD2 (FCB 0 or 1, FCV set)
    BYTE sndUdControl = 0x53;  // C field of the last SND_UD of a write
    BYTE structureFlag = 1;    // 0 after a fixed-structure answer
    int specialRecordNumber = 0;
    DWORD backOffStamp = 0;   // tick of the last exchange that passed the back-off check
    DWORD lastPollTick = 0;   // end of the last completed poll; 0 forces a poll

    // Read unlocked by the status and statistics leaves.
    std::atomic<bool> online{false};
    std::atomic<ULONGLONG> lastGoodAnswerTime{0}; // FILETIME (UTC) as a number
    std::atomic<long> retryCount{0};
    std::atomic<long> sentPackets{0};
    std::atomic<long> receivedPackets{0};
    std::atomic<long> readRequests{0};
    std::atomic<long> writeRequests{0};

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

    // SND_UD control byte := 0x73 when it is 0x53, else 0x53.
    void ToggleWriteFcb() { sndUdControl = sndUdControl == 0x53 ? 0x73 : 0x53; }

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

    bool m_dataSendInvalid = false;
    bool m_addressFormatError = false;
    bool m_primaryAddressOutOfRange = false;
    CMBusTimeReplacements m_replacedTimes;
};
