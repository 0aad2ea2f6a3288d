// What the master needs of a channel and keeps for its exchanges: the link type and
// idle time, the link and its state, the send and receive buffers, and the flags of the
// request sequence of a poll or a write. The channel branch is one.
#pragma once

#include "platform/String.h"

#include <windows.h>

#include <atomic>
#include <memory>

class CMBusLinkIo;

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

class CMBusChannelExchange
{
public:
    CMBusChannelExchange();
    virtual ~CMBusChannelExchange();

    // The channel's name in traces.
    virtual CString GetTraceName() const = 0;

    // Configured fields.
    int idleDisconnect = 0; // ms; above 0 the channel connects on demand
    int linkType = MBusLinkType::Tcp;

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
};
