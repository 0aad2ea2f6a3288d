// The address-space branch of one configured M-Bus channel: the settings of its
// [CHANNEL] row (the link's settings and the defaults of its devices), the lock that
// serialises the exchanges on its link, and what the master keeps of those exchanges
// (CMBusChannelExchange).
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "mbus/config/MBusPollSettings.h"
#include "mbus/master/MBusChannelExchange.h"
#include "opcserver/runtime/QELBranch.h"

class CMBusArea;
class CMBusRootDefaults;

// The channel-enable file: one section per channel (its node name), key "Enabled".
// Without a folder the profile functions keep it in the Windows folder.
inline constexpr char ChannelControlFileName[] = "ChannelControl.dat";
inline constexpr char ChannelControlEnabledKey[] = "Enabled";
// The folder prefixed to ChannelControlFileName: empty in the server, set once before
// the configuration loads by a host that keeps the file elsewhere (a test).
CString GetChannelControlPath();
void SetChannelControlFolder(const CString& folder);

class CMBusChannelBranch : public CQELBranch, public CMBusChannelExchange
{
public:
    static constexpr int DefaultBaudRateIndex = 3; // 2400 baud
    static constexpr int DefaultDataBits = 1;      // anything but 7 is 8 bits
    static constexpr int DefaultStopBits = 0;      // one stop bit
    static constexpr int DefaultParity = 2;        // even
    static constexpr int DefaultReconnectWait = 60000;

    CMBusChannelBranch();
    ~CMBusChannelBranch() override;

    CString GetTraceName() const override { return GetName(); }

    // The [CHANNEL] row with its area (or none) over the [ROOT] defaults; the node
    // name becomes the channel key. false when the row has fewer than 35 fields.
    bool Parse(const CStringArray& row, const CMBusArea* area, const CMBusRootDefaults& root);

    CSynCriticalSection& GetChannelLock() { return m_channelLock; }

    // The times that were still negative once inherited and took the [ROOT] value.
    const CMBusTimeReplacements& ReplacedTimes() const { return m_replacedTimes; }

    // Configured fields.
    CString areaName;
    CString text;
    CMBusPollSettings poll; // the defaults of the channel's devices
    int connectOnDemand = 0;
    CString host;
    int port = 0;
    CString reserved22;
    CString reserved23;
    int comPort = 0;
    int baudRateIndex = DefaultBaudRateIndex;
    int dataBits = DefaultDataBits;
    int stopBits = DefaultStopBits;
    int parity = DefaultParity;
    int handshake = 0;
    int reconnectWait = DefaultReconnectWait; // ms
    int reserved31 = 0;
    int dnsCacheTime = 0; // ms

    // The peer's last resolved IPv4 address and port (network byte order); kept across
    // closes and failed lookups.
    ULONG resolvedAddress = 0;
    USHORT resolvedPort = 0;
    DWORD lastResolveTick = 0; // 0: never resolved

private:
    void ReadLinkColumns(const CStringArray& row);

    CSynCriticalSection m_channelLock;
    CMBusTimeReplacements m_replacedTimes;
};
