// What the master needs of a meter and keeps of its exchanges: its addresses, poll
// settings and data-send bytes, the answers of its last poll (telegram store, record
// index, telegram counter) and the statistics of its exchanges. The device branch is one.
#pragma once

#include "mbus/config/MBusPollSettings.h"
#include "mbus/master/MBusRecordIndexEntry.h"
#include "mbus/master/MBusTelegram.h"
#include "platform/String.h"

#include <windows.h>

#include <atomic>
#include <vector>

// The primary address that stands for "the selected device".
inline constexpr int SecondaryAddressingPrimary = 0xFD;

class CMBusDeviceExchange
{
public:
    static constexpr int MaxDataSendBytes = 20;
    static constexpr int SecondaryAddressSize = 8;
    static constexpr int ExtensionSize = 4;

    virtual ~CMBusDeviceExchange() = default;

    // The device's name in traces.
    virtual CString GetTraceName() const = 0;
    // The data-send text could not be turned into bytes (more than 40 digits, an odd
    // count or a character that is no hexadecimal digit): no data-send bytes.
    bool IsDataSendInvalid() const { return m_dataSendInvalid; }

    // Configured fields.
    CMBusPollSettings poll; // the application-reset sub-code is stored multiplied by 16
    BYTE dataSendBytes[MaxDataSendBytes] = {};
    int dataSendCount = 0;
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

    // SND_UD control byte := 0x73 when it is 0x53, else 0x53.
    void ToggleWriteFcb() { sndUdControl = sndUdControl == 0x53 ? 0x73 : 0x53; }

protected:
    bool m_dataSendInvalid = false;
};
