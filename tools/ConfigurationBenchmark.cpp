// ConfigurationBenchmark.exe [largest tag count]: writes configuration files of 1,000,
// 10,000 and 100,000 tags (10 channels, 10 devices each, the tags spread over the
// devices), loads each into a fresh address space once per child collection kind, and
// prints the time per row. The load runs before the class objects are registered, so
// it delays the first COM activation by the same amount.
// Not a test: it prints numbers. Exit code 1 when a file does not load.
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/trace/TraceLog.h"
#include "opcserver/runtime/NodeCollectionType.h"
#include "opcserver/runtime/QELAddressSpace.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
constexpr int Channels = 10;
constexpr int DevicesPerChannel = 10;
constexpr int SmallestCount = 1000;
constexpr int CountGrowth = 10;
constexpr int DefaultLargestCount = 100000;
const char* const KindNames[] = {"0 hash map", "1 list", "2 sorted array", "3 map + sorted array"};

std::string Fields(int count, std::initializer_list<std::pair<int, std::string>> columns)
{
    std::string fields[40];
    for (const auto& [column, text] : columns)
        fields[column] = text;
    std::string line;
    for (int i = 0; i < count; ++i)
        line += fields[i] + ",";
    return line + "\n";
}

// The file's row count.
int WriteConfiguration(const std::string& path, int tags)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    int rows = 1;
    file << Fields(19, {{0, "[ROOT]"}});
    const int devices = Channels * DevicesPerChannel;
    for (int c = 0; c < Channels; ++c)
    {
        const std::string channel = "ch" + std::to_string(c);
        file << Fields(35, {{0, "[CHANNEL]"}, {1, channel}, {19, "0"}, {20, "127.0.0.1"}, {21, "10001"}});
        ++rows;
        for (int d = 0; d < DevicesPerChannel; ++d)
        {
            const std::string device = "dev" + std::to_string(d);
            file << Fields(25, {{0, "[DEVICE]"}, {1, channel}, {3, device}, {19, std::to_string(d + 1)}});
            ++rows;
            const int index = c * DevicesPerChannel + d;
            for (int t = index; t < tags; t += devices)
            {
                file << Fields(22, {{0, "[TAG]"}, {1, channel}, {3, device}, {4, "tag" + std::to_string(t)},
                                    {19, std::to_string(t % 20)}, {20, "1"}, {21, "5"}});
                ++rows;
            }
        }
    }
    return rows;
}
} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : DefaultLargestCount;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "ConfigurationBenchmark.csv";
    InitializeMBusLocks();
    CTraceLog::GetInstance().SetLevel(-1);

    int failures = 0;
    std::printf("%8s  %-22s %12s %14s\n", "tags", "collection kind", "rows", "us per row");
    for (int tags = SmallestCount; tags <= largest; tags *= CountGrowth)
    {
        const int rows = WriteConfiguration(path, tags);
        for (int kind = NodeCollectionHashMap; kind <= NodeCollectionMapAndSortedArray; ++kind)
        {
            SetNodeCollectionType(kind);
            CQELAddressSpace space;
            space.CreateRoot();
            CMBusRootDefaults rootDefaults;
            CMBusConfigurationReader reader(*space.GetRoot(), rootDefaults);
            const auto start = std::chrono::steady_clock::now();
            const bool loaded = reader.Load(path.c_str());
            const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
            failures += loaded ? 0 : 1;
            std::printf("%8d  %-22s %12d %14.2f%s\n", tags, KindNames[kind], rows, elapsed.count() / rows,
                        loaded ? "" : "  (load failed)");
            space.DeleteRoot();
        }
    }
    DeleteFileA(path.c_str());
    return failures == 0 ? 0 : 1;
}
