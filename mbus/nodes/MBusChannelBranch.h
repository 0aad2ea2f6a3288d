// The address-space branch of one configured M-Bus channel: the settings of its
// [CHANNEL] row (the link's settings and the defaults of its devices), its enabled
// flag and link state, and the lock that serialises the exchanges on its link.
#pragma once

#include "foundation/sync/SynCriticalSection.h"
#include "mbus/config/MBusPollSettings.h"
#include "opcserver/runtime/QELBranch.h"

#include <atomic>
#include <memory>

class CMBusArea;
class CMBusLinkIo;
class CMBusRootDefaults;

// Link types of column 19.
namespace MBusLinkType
{
inline constexpr int Tcp = 0;
inline constexpr int Udp = 2;
inline constexpr int Serial = 4;
} // namespace MBusLinkType

// Link states of a channel.
namespace MBusLinkState
{
inline constexpr int Disconnected = 0;
inline constexpr int Connected = 1;
inline constexpr int Disabled = 2;
inline constexpr int ConnectFailed = 3;
inline constexpr int WaitingToReconnect = 4;
inline constexpr int Stopped = 5;
} // namespace MBusLinkState

// The channel-enable file: one section per channel (its node name), key "Enabled".
// Without a folder the profile functions keep it in the Windows folder.
inline constexpr char ChannelControlFileName[] = "ChannelControl.dat";
inline constexpr char ChannelControlEnabledKey[] = "Enabled";
// The folder prefixed to ChannelControlFileName: empty in the server, set once before
// the configuration loads by a host that keeps the file elsewhere (a test).
CString GetChannelControlPath();
void SetChannelControlFolder(const CString& folder);

class CMBusChannelBranch : public CQELBranch
{
public:
    static constexpr int DefaultBaudRateIndex = 3; // 2400 baud
    static constexpr int DefaultDataBits = 1;      // anything but 7 is 8 bits
    static constexpr int DefaultStopBits = 0;      // one stop bit
    static constexpr int DefaultParity = 2;        // even
    static constexpr int DefaultReconnectWait = 60000;

    CMBusChannelBranch();
    ~CMBusChannelBranch() override;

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
    int idleDisconnect = 0; // ms; above 0 the channel connects on demand
    int linkType = MBusLinkType::Tcp;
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

    // Written by the connection thread and the "Channel_Enabled" leaf, read by others.
    std::atomic<bool> enabled{true};
    std::atomic<int> linkState{MBusLinkState::Disconnected};

    // Runtime state of the exchanges, used under the channel lock.
    static constexpr int FrameBufferSize = 300;
    BYTE sendBuffer[FrameBufferSize] = {};
    short sendLength = 0;
    BYTE receiveBuffer[FrameBufferSize] = {};
    short receivedLength = 0;
    BYTE answerChecksum = 0;  // of the last long frame that passed the answer check
    BYTE resetRequested = 0;  // a failed try within the init-mode-6 sequence
    int requestKind = 0;      // MBusRequestKind of the last request built
    BYTE initDone = 0;        // the init and selection steps of this poll or write are done
    BYTE continueFlag = 0;    // another request of the same poll or write follows
    // The open link; its owner is the connection thread, tests put a fake in.
    std::unique_ptr<CMBusLinkIo> link;
    // Shared with the connection thread and the status leaves.
    std::atomic<bool> linkError{false};
    std::atomic<bool> connectRequest{false};
    std::atomic<DWORD> lastActivityTick{0};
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
