// TracePortBenchmark.exe: what the trace port costs the exchanges. Each cycle is the
// trace-port side of one poll without pacing: a 5-byte REQ_UD2 record and a 255-byte
// answer in four received pieces, appended as the frame exchange appends them. Runs
// until at least 8 MB of records are made, in three modes:
//   none     no client connected (records held, dropped at the buffer size)
//   reading  a client that reads everything
//   stuck    a client that never reads (dropped once the held bytes overflow)
// Prints per mode the cycle time (median, p95, max, in µs) and the bytes the client
// took. The goal: stuck no slower than 1.05 x none. Not a test: it prints numbers.
//   TracePortBenchmark.exe [megabytes of records]
#include "mbus/comm/MBusCommunication.h"
#include "mbus/comm/MBusLocks.h"
#include "mbus/nodes/MBusChannelBranch.h"
#include "mbus/nodes/MBusDeviceBranch.h"
#include "mbus/trace/TracePort.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr int AnswerSize = 255;
constexpr int AnswerPieces = 4;

SOCKET Connect(USHORT port, bool stuck)
{
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (stuck)
    {
        int window = 4096;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof window);
    }
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(port);
    connect(client, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    return client;
}

void RunMode(const char* mode, size_t megabytes)
{
    InitializeMBusLocks();
    CTracePortSettings settings;
    settings.enabled = true;
    settings.port = 0;
    StartCommunication(nullptr, settings);
    while (GetTracePortListeningPort() == 0)
        Sleep(5);
    const USHORT port = GetTracePortListeningPort();

    SOCKET client = INVALID_SOCKET;
    std::atomic<bool> reading{false};
    std::atomic<long long> taken{0};
    std::thread reader;
    if (std::string(mode) != "none")
    {
        const bool stuck = std::string(mode) == "stuck";
        client = Connect(port, stuck);
        if (!stuck)
        {
            reading = true;
            reader = std::thread([&] {
                char buffer[65536];
                for (;;)
                {
                    const int got = recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        return;
                    taken += got;
                }
            });
        }
        while (GetTracePortListeningPort() != 0)
            Sleep(5);
    }

    CMBusChannelBranch channel;
    channel.SetName("Channel1");
    CMBusDeviceBranch device;
    device.SetName("Meter1");
    const BYTE request[] = {0x10, 0x7B, 0x01, 0x7C, 0x16};
    std::vector<BYTE> answer(AnswerSize, 0x55);
    const size_t perCycle = (4 + 23 + 2 + 8 + 1 + 6 + 2) * (1 + AnswerPieces) + sizeof request + AnswerSize;
    const size_t cycles = megabytes * 1024 * 1024 / perCycle + 1;
    std::vector<double> times;
    times.reserve(cycles);
    for (size_t i = 0; i < cycles; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        SendTracePortRecord(&channel, &device, request, sizeof request, 1);
        for (int piece = 0; piece < AnswerPieces; ++piece)
            SendTracePortRecord(&channel, &device, answer.data() + piece * (AnswerSize / AnswerPieces),
                                piece + 1 < AnswerPieces ? AnswerSize / AnswerPieces
                                                         : AnswerSize - piece * (AnswerSize / AnswerPieces),
                                0);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    Sleep(500); // let the reader take what was sent
    StopCommunication();
    if (client != INVALID_SOCKET)
        closesocket(client);
    if (reader.joinable())
        reader.join();

    std::sort(times.begin(), times.end());
    std::printf("%-8s cycles %zu  median %.2f us  p95 %.2f us  max %.1f us  client took %lld bytes\n", mode,
                times.size(), times[times.size() / 2], times[times.size() * 95 / 100], times.back(),
                static_cast<long long>(taken));
}
} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    std::printf("trace port, at least %zu MB of records per mode, no pacing\n", megabytes);
    for (const char* mode : {"none", "reading", "stuck"})
        RunMode(mode, megabytes);
    return 0;
}
