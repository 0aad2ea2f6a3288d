#include "mbus/trace/TracePort.h"

#include "foundation/sync/KernelHandle.h"
#include "foundation/sync/SynCriticalSectionLock.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/comm/MBusThreadCount.h"
#include "mbus/links/MBusSocketIo.h"
#include "mbus/master/MBusChannelExchange.h"
#include "mbus/master/MBusDeviceExchange.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TracePortAcceptor.h"

#include <winsock2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int LengthFieldSize = 4;
constexpr int ListenBacklog = 1;
constexpr char KeepAlive[LengthFieldSize] = {0, 0, 0, 0};

// The held records: [0, fill) of the buffer wait for the port's thread, which takes
// them as a whole and sends them outside the lock; inFlight of those it has not sent yet.
struct CTracePortState
{
    std::vector<BYTE> buffer; // empty while communication is stopped
    size_t fill = 0;
    size_t inFlight = 0;
    bool clientConnected = false;
    bool dropClient = false; // the held bytes overflowed while a client was connected
    std::atomic<USHORT> listeningPort{0};
    CKernelHandle wake{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
};

CTracePortState& State()
{
    static CTracePortState state; // never destroyed before the last thread is gone
    return state;
}

// Runs work under the trace-port lock; false when the lock does not exist.
template <typename Work>
bool UnderTracePortLock(Work work)
{
    CSynCriticalSection* lock = GetTracePortLock();
    if (lock == nullptr)
        return false;
    CSynCriticalSectionLock guard(lock);
    work(State());
    return true;
}

// Appends one record whose pieces total length bytes after the length field. Held
// bytes that would reach the buffer's size are dropped first; with a client connected
// the client goes with them, as after a failed send, and so does this record.
template <typename Fill>
void AppendRecord(CTracePortState& state, size_t length, Fill fill)
{
    if (state.buffer.empty())
        return;
    if (state.inFlight + state.fill + LengthFieldSize + length >= static_cast<size_t>(TracePortBufferSize))
    {
        state.fill = 0;
        if (state.clientConnected)
        {
            state.dropClient = true;
            SetEvent(State().wake.Get());
            return;
        }
        if (LengthFieldSize + length >= static_cast<size_t>(TracePortBufferSize))
            return;
    }
    const bool wasDrained = state.fill == 0 && state.inFlight == 0;
    BYTE* at = state.buffer.data() + state.fill;
    const auto length32 = static_cast<std::int32_t>(length);
    for (int i = 0; i < LengthFieldSize; ++i)
        at[i] = static_cast<BYTE>(static_cast<std::uint32_t>(length32) >> (8 * i));
    fill(at + LengthFieldSize);
    state.fill += LengthFieldSize + length;
    // The thread sleeps on the event only with nothing left to send.
    if (state.clientConnected && wasDrained)
        SetEvent(State().wake.Get());
}

std::string RecordStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03d", 2000u + now.wYear % 100u,
                  static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay),
                  static_cast<unsigned>(now.wHour), static_cast<unsigned>(now.wMinute),
                  static_cast<unsigned>(now.wSecond), static_cast<int>(now.wMilliseconds));
    return stamp;
}

// A socket of the port's thread, closed once, when its owner goes.
class CPortSocket
{
public:
    explicit CPortSocket(SOCKET socket = INVALID_SOCKET) : m_socket(socket) {}
    ~CPortSocket() { CloseSocket(m_socket); }
    CPortSocket(const CPortSocket&) = delete;
    CPortSocket& operator=(const CPortSocket&) = delete;

    SOCKET Get() const { return m_socket; }
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }
    void Close() { CloseSocket(m_socket); }
    SOCKET Release()
    {
        const SOCKET socket = m_socket;
        m_socket = INVALID_SOCKET;
        return socket;
    }

private:
    SOCKET m_socket;
};

void TraceLine(const char* line)
{
    WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, line, TraceLevelInfo);
}

// The bind address; anything that is no IPv4 address binds the loopback.
ULONG BindAddress(const CString& text)
{
    const ULONG address = inet_addr(text.GetString());
    if (!text.IsEmpty() && (address != INADDR_NONE || text == "255.255.255.255"))
        return address;
    char line[200];
    std::snprintf(line, sizeof line, "Trace port: bind address \"%.100s\" is no IPv4 address, using %s",
                  text.GetString(), DefaultTraceBindAddress);
    TraceLine(line);
    return htonl(INADDR_LOOPBACK);
}

SOCKET OpenListener(ULONG address, DWORD port, bool firstListen)
{
    CPortSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(static_cast<USHORT>(port));
    // Non-blocking: a client that went between the wait and the accept must not leave
    // the thread in an accept that only a new client ends.
    u_long nonBlocking = 1;
    if (!listener.IsOpen() || ioctlsocket(listener.Get(), FIONBIO, &nonBlocking) != 0 ||
        bind(listener.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener.Get(), ListenBacklog) != 0)
    {
        const int error = WSAGetLastError();
        in_addr shown = {};
        shown.s_addr = address;
        char line[128];
        std::snprintf(line, sizeof line, "Trace port: cannot listen on %s port %lu (error %d)", inet_ntoa(shown),
                      static_cast<unsigned long>(port), error);
        TraceLine(line);
        return INVALID_SOCKET;
    }
    sockaddr_in bound = {};
    int size = sizeof bound;
    getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &size);
    State().listeningPort = ntohs(bound.sin_port);
    if (firstListen)
    {
        char line[128];
        in_addr shown = {};
        shown.s_addr = address;
        std::snprintf(line, sizeof line, "Trace port: listening on %s port %u", inet_ntoa(shown),
                      static_cast<unsigned>(ntohs(bound.sin_port)));
        WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent, line, TraceLevelLink);
    }
    return listener.Release();
}

void TraceListenEnd(const char* call, int error)
{
    char line[128];
    std::snprintf(line, sizeof line, "Trace port: %s failed (error %d), the port is closed", call, error);
    TraceLine(line);
}

// Waits for a client in steps, so a stop is seen within one step. A client that is gone
// before it is taken (nothing to accept, or reset by its peer) does not end the port.
SOCKET AcceptClient(const CPortSocket& listener)
{
    while (IsMBusRunning())
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener.Get(), &readable);
        timeval step = {0, static_cast<long>(TracePortCheckStep) * 1000};
        const int ready = select(0, &readable, nullptr, nullptr, &step);
        if (ready < 0)
        {
            TraceListenEnd("select", WSAGetLastError());
            return INVALID_SOCKET;
        }
        if (ready == 0)
            continue;
        const SOCKET client = CTracePortAcceptor::GetInstance().Accept(listener.Get());
        if (client != INVALID_SOCKET)
            return client;
        const int error = WSAGetLastError();
        if (error == WSAECONNRESET)
            WriteTrace(nullptr, nullptr, nullptr, 0, TraceDirectionSent,
                       "Trace port: a client reset its connection before it was accepted", TraceLevelLink);
        else if (error != WSAEWOULDBLOCK)
        {
            TraceListenEnd("accept", error);
            return INVALID_SOCKET;
        }
    }
    return INVALID_SOCKET;
}

// The records the thread has taken from the held buffer and sends without the lock;
// its storage is swapped with the buffer's, so taking them copies nothing.
struct COutgoing
{
    std::vector<BYTE> bytes = std::vector<BYTE>(TracePortBufferSize);
    size_t size = 0;
    size_t sent = 0;

    bool Pending() const { return sent < size; }
};

// Under the lock: a due keep-alive queued, the held records taken once the last ones
// went out. false when the held bytes overflowed and the client is to be dropped.
bool TakeHeld(CTracePortState& state, COutgoing& outgoing, DWORD& lastKeepAlive)
{
    if (GetTickCount() - lastKeepAlive >= TracePortKeepAliveInterval)
    {
        lastKeepAlive = GetTickCount();
        AppendRecord(state, 0, [](BYTE*) {});
    }
    if (state.dropClient)
        return false;
    if (!outgoing.Pending() && state.fill > 0)
    {
        outgoing.bytes.swap(state.buffer);
        outgoing.size = state.fill;
        outgoing.sent = 0;
        state.fill = 0;
    }
    state.inFlight = outgoing.size - outgoing.sent;
    return true;
}

// One pass over the client: the held records taken, then sent as far as the socket
// takes them, with no lock held. false when the client is to be dropped.
bool ServeOnce(SOCKET client, COutgoing& outgoing, DWORD& lastKeepAlive)
{
    bool keep = true;
    UnderTracePortLock([&](CTracePortState& state) { keep = TakeHeld(state, outgoing, lastKeepAlive); });
    if (!keep || !outgoing.Pending())
        return keep;
    const int sent = send(client, reinterpret_cast<const char*>(outgoing.bytes.data() + outgoing.sent),
                          static_cast<int>(outgoing.size - outgoing.sent), 0);
    if (sent > 0)
        outgoing.sent += sent;
    else if (WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    UnderTracePortLock([&](CTracePortState& state) { state.inFlight = outgoing.size - outgoing.sent; });
    return true;
}

void ServeClient(SOCKET client, DWORD& lastKeepAlive)
{
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
    COutgoing outgoing;
    UnderTracePortLock([](CTracePortState& state) {
        state.clientConnected = true;
        state.dropClient = false;
    });
    while (IsMBusRunning() && ServeOnce(client, outgoing, lastKeepAlive))
    {
        if (outgoing.Pending())
        {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(client, &writable);
            timeval step = {0, static_cast<long>(TracePortCheckStep) * 1000};
            select(0, nullptr, &writable, nullptr, &step);
        }
        else
        {
            WaitForSingleObject(State().wake.Get(), TracePortCheckStep);
        }
    }
}

void PauseWhileRunning(DWORD pause)
{
    for (DWORD waited = 0; waited < pause && IsMBusRunning(); waited += TracePortCheckStep / 2)
        WaitForSingleObject(State().wake.Get(), TracePortCheckStep / 2);
}
} // namespace

void CreateTracePortBuffer()
{
    UnderTracePortLock([](CTracePortState& state) {
        state.buffer.assign(TracePortBufferSize, 0);
        state.fill = state.inFlight = 0;
    });
}

void FreeTracePortBuffer()
{
    UnderTracePortLock([](CTracePortState& state) {
        std::vector<BYTE>().swap(state.buffer);
        state.fill = state.inFlight = 0;
        state.clientConnected = state.dropClient = false;
    });
}

std::string GetHeldTracePortBytes()
{
    std::string held;
    UnderTracePortLock([&](CTracePortState& state) {
        held.assign(reinterpret_cast<const char*>(state.buffer.data()), state.fill);
    });
    return held;
}

void SendTracePortRecord(const CMBusChannelExchange* channel, const CMBusDeviceExchange* device, const BYTE* bytes,
                         int count, int direction)
{
    const CString channelName = channel != nullptr ? channel->GetTraceName() : CString();
    const CString deviceName = device != nullptr ? device->GetTraceName() : CString();
    const size_t byteCount = bytes != nullptr && count > 0 ? static_cast<size_t>(count) : 0;
    UnderTracePortLock([&](CTracePortState& state) {
        const std::string stamp = RecordStamp();
        const size_t length = stamp.size() + channelName.GetLength() + deviceName.GetLength() + byteCount +
                              TracePortRecordOverhead;
        AppendRecord(state, length, [&](BYTE* at) {
            const auto put = [&at](const void* from, size_t size) {
                std::memcpy(at, from, size);
                at += size;
            };
            put(stamp.data(), stamp.size());
            put("\\\\", 2);
            put(channelName.GetString(), channelName.GetLength());
            put("\\", 1);
            put(deviceName.GetString(), deviceName.GetLength());
            put(direction == TraceDirectionSent ? "\\>" : "\\<", 2);
            if (byteCount > 0)
                put(bytes, byteCount);
        });
    });
}

DWORD WINAPI TracePortThread(LPVOID parameter)
{
    CMBusThreadCountGuard counted;
    const CTracePortSettings settings = *static_cast<const CTracePortSettings*>(parameter);
    const ULONG address = BindAddress(settings.bindAddress);
    DWORD lastKeepAlive = GetTickCount();
    for (bool first = true; IsMBusRunning(); first = false)
    {
        CPortSocket listener(OpenListener(address, settings.port, first));
        if (!listener.IsOpen())
            break;
        CPortSocket client(AcceptClient(listener));
        // While a client is connected no second one can connect.
        listener.Close();
        State().listeningPort = 0;
        if (!client.IsOpen())
            break;
        ServeClient(client.Get(), lastKeepAlive);
        client.Close();
        // A dropped client takes the held records with it.
        UnderTracePortLock([](CTracePortState& state) {
            state.fill = state.inFlight = 0;
            state.clientConnected = state.dropClient = false;
        });
        PauseWhileRunning(TracePortRelistenPause);
    }
    State().listeningPort = 0;
    return 0;
}

void WakeTracePortThread()
{
    SetEvent(State().wake.Get());
}

USHORT GetTracePortListeningPort()
{
    return State().listeningPort;
}
