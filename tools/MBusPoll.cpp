// MBusPoll: the M-Bus driver without the OPC server, for end-to-end tests and the poll
// benchmark. It reads a configuration file, starts communication (one connection
// thread per channel), prints "ready" and then answers each line of standard input
// with its lines of output and a line "done":
//   poll [CHANNEL [DEVICE [RECORD]]]  a poll of every device matched, whatever its cache
//                                     time, and the read of its record RECORD (default
//                                     0, the header: its access number; others: the
//                                     value as text); one line per device, then "cycle ..." with
//                                     the devices, the good reads and the time
//   state [CHANNEL]                   the link state of each channel
//   enable CHANNEL | disable CHANNEL  switch the channel's enabled flag
//   stats [CHANNEL [DEVICE]]          the counters of each device
//   timeouts CHANNEL                  the time-outs of the channel's open COM port
//   quit                              stop communication and end (also at end of input)
// The commands run one after the other on a thread of their own, so that quit stops
// communication at once, also while a command still waits inside an exchange (its
// answer then follows before "stopped").
// Usage: MBusPoll CONFIG.csv [TRACEFOLDER [TRACELEVEL [TRACEPORT]]]; the trace log goes to
// TRACEFOLDER\Vexmor.LOG; a TRACEPORT above 0 enables the trace port on the loopback.
#include "foundation/sync/SynCriticalSectionLock.h"
#include "mbus/decoding/MBusFunctionNumbers.h"
#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/decoding/VariantText.h"
#include "mbus/links/MBusSerialLink.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/trace/TraceLog.h"
#include "mbus/trace/TraceLogSettings.h"
#include "mbus/trace/TracePortSettings.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "opcserver/runtime/QELBranchBase.h"
#include "platform/ComVariant.h"
#include "platform/Exception.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The branches directly below a branch whose name matches (all for an empty name).
template <class Branch>
std::vector<Branch*> BranchesOf(CQELBranchBase& parent, const std::string& name)
{
    std::vector<Branch*> found;
    POSITION position = nullptr;
    CQELBranchBase* child = nullptr;
    for (bool more = parent.GetFirstBranch(position, child); more; more = parent.GetNextBranch(position, child))
        if (auto* branch = dynamic_cast<Branch*>(child))
            if (name.empty() || name == branch->GetName().GetString())
                found.push_back(branch);
    return found;
}

struct CPollTimer
{
    LARGE_INTEGER start{};
    CPollTimer() { QueryPerformanceCounter(&start); }
    double Microseconds() const
    {
        LARGE_INTEGER now{};
        LARGE_INTEGER frequency{};
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(now.QuadPart - start.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
    }
};

class CPollSession
{
public:
    explicit CPollSession(CQELBranchBase& root) : m_root(root) {}

    // One command line other than quit.
    void Execute(const std::string& line)
    {
        std::istringstream words(line);
        std::string command;
        std::string channel;
        std::string device;
        words >> command >> channel >> device;
        if (command.empty())
            return;
        if (command == "poll")
        {
            int record = 0;
            words >> record;
            Poll(channel, device, record);
        }
        else if (command == "state")
            State(channel);
        else if (command == "enable" || command == "disable")
            Enable(channel, command == "enable");
        else if (command == "stats")
            Stats(channel, device);
        else if (command == "timeouts")
            Timeouts(channel);
        else
            std::printf("error unknown command %s\n", command.c_str());
    }

private:
    std::vector<CMBusChannelBranch*> Channels(const std::string& name)
    {
        std::vector<CMBusChannelBranch*> channels = BranchesOf<CMBusChannelBranch>(m_root, name);
        if (channels.empty())
            std::printf("error no channel %s\n", name.c_str());
        return channels;
    }

    void Poll(const std::string& channelName, const std::string& deviceName, int record)
    {
        // The record's value as text; record 0, the header, reads its access number.
        CMBusTagLeaf tag;
        tag.recordNumber = record;
        tag.function = record == 0 ? MBusFunction::AccessNumber : MBusFunction::Value;
        tag.canonicalType = VT_BSTR;
        int devices = 0;
        int good = 0;
        const CPollTimer timer;
        for (CMBusChannelBranch* channel : Channels(channelName))
            for (CMBusDeviceBranch* device : BranchesOf<CMBusDeviceBranch>(*channel, deviceName))
            {
                CComVariant value;
                WORD quality = 0xC0;
                FILETIME time{};
                bool read = false;
                {
                    CSynCriticalSectionLock lock(&channel->GetChannelLock());
                    device->lastPollTick = 0; // stored answers are never fresh enough
                    read = device->ReadTag(*channel, tag, value, quality, time);
                }
                ++devices;
                good += read ? 1 : 0;
                const std::string text = V_VT(&value) == VT_BSTR ? VariantTextOf(value) : std::string();
                std::printf("poll %s %s %s quality=0x%02X telegrams=%u records=%u value=%s\n",
                            channel->GetName().GetString(), device->GetName().GetString(), read ? "ok" : "failed",
                            quality, static_cast<unsigned>(device->telegrams.size()),
                            static_cast<unsigned>(device->recordIndex.size()), text.c_str());
            }
        std::printf("cycle devices=%d good=%d us=%.0f\n", devices, good, timer.Microseconds());
    }

    void State(const std::string& name)
    {
        for (CMBusChannelBranch* channel : Channels(name))
            std::printf("state %s %d\n", channel->GetName().GetString(), channel->linkState.load());
    }

    void Enable(const std::string& name, bool enabled)
    {
        for (CMBusChannelBranch* channel : Channels(name))
        {
            channel->enabled = enabled;
            std::printf("%s %s\n", enabled ? "enabled" : "disabled", channel->GetName().GetString());
        }
    }

    void Stats(const std::string& channelName, const std::string& deviceName)
    {
        for (CMBusChannelBranch* channel : Channels(channelName))
            for (CMBusDeviceBranch* device : BranchesOf<CMBusDeviceBranch>(*channel, deviceName))
                std::printf("stats %s %s sent=%ld received=%ld retries=%ld reads=%ld writes=%ld online=%d\n",
                            channel->GetName().GetString(), device->GetName().GetString(), device->sentPackets.load(),
                            device->receivedPackets.load(), device->retryCount.load(), device->readRequests.load(),
                            device->writeRequests.load(), device->online.load() ? 1 : 0);
    }

    void Timeouts(const std::string& name)
    {
        for (CMBusChannelBranch* channel : Channels(name))
        {
            CSynCriticalSectionLock lock(&channel->GetChannelLock());
            auto* serial = dynamic_cast<CMBusSerialLink*>(channel->link.get());
            COMMTIMEOUTS timeouts{};
            if (serial == nullptr || !GetCommTimeouts(serial->GetHandle(), &timeouts))
            {
                std::printf("error %s has no open COM port\n", channel->GetName().GetString());
                continue;
            }
            std::printf("timeouts %s ReadInterval=%lu ReadMultiplier=%lu ReadConstant=%lu WriteMultiplier=%lu "
                        "WriteConstant=%lu\n",
                        channel->GetName().GetString(), timeouts.ReadIntervalTimeout,
                        timeouts.ReadTotalTimeoutMultiplier, timeouts.ReadTotalTimeoutConstant,
                        timeouts.WriteTotalTimeoutMultiplier, timeouts.WriteTotalTimeoutConstant);
        }
    }

    CQELBranchBase& m_root;
};

// The lines read and not yet run, in order.
class CCommandQueue
{
public:
    void Push(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(line);
        }
        m_changed.notify_one();
    }
    // false once closed and empty.
    bool Pop(std::string& line)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_closed || !m_lines.empty(); });
        if (m_lines.empty())
            return false;
        line = m_lines.front();
        m_lines.pop_front();
        return true;
    }
    void Close()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_closed = true;
        }
        m_changed.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_closed = false;
};

bool IsQuit(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    return command == "quit";
}

// One command and its "done"; a failure is printed, never lost with the thread.
void RunCommand(CPollSession& session, const std::string& line)
{
    try
    {
        session.Execute(line);
    }
    catch (const CException& exception)
    {
        std::printf("error %s\n", exception.GetErrorText());
    }
    catch (const std::exception& exception)
    {
        std::printf("error %s\n", exception.what());
    }
    catch (...)
    {
        std::printf("error exception\n");
    }
    std::printf("done\n");
}

struct CRootedAddressSpace : CQELAddressSpace
{
    CRootedAddressSpace() { CreateRoot(); }
    ~CRootedAddressSpace() override { DeleteRoot(); }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: MBusPoll CONFIG.csv [TRACEFOLDER [TRACELEVEL [TRACEPORT]]]\n");
        return 2;
    }
    if (argc > 2)
        CTraceLog::GetInstance().SetFilePath(WithTrailingBackslash(argv[2]) + TraceFileName);
    if (argc > 3)
        CTraceLog::GetInstance().SetLevel(std::atoi(argv[3]));
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    InitializeMBusLocks();
    CRootedAddressSpace space;
    CMBusRootDefaults rootDefaults;
    CMBusConfigurationReader reader(*space.GetRoot(), rootDefaults);
    if (!reader.Load(argv[1]))
    {
        std::printf("error configuration %s: result %d\n", argv[1], reader.GetResult());
        return 1;
    }
    space.AttachRoot();
    CTracePortSettings tracePort = ReadTracePortSettings(nullptr);
    if (argc > 4 && std::atoi(argv[4]) > 0)
    {
        tracePort.enabled = true;
        tracePort.port = static_cast<USHORT>(std::atoi(argv[4]));
    }
    StartCommunication(space.GetRoot(), tracePort);
    std::printf("ready\n");

    CPollSession session(*space.GetRoot());
    CCommandQueue commands;
    std::thread runner([&] {
        std::string command;
        while (commands.Pop(command))
            RunCommand(session, command);
    });
    std::string line;
    while (std::getline(std::cin, line) && !IsQuit(line))
        commands.Push(line);
    StopCommunication();
    commands.Close();
    runner.join();
    space.DetachRoot();
    std::printf("stopped\n");
    return 0;
}
