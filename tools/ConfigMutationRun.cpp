// ConfigMutationRun.exe <count> <seed> <configuration file>...: loads count damaged
// copies of the given configuration files, each into a fresh address space, and prints
// how many loaded and how many stopped with each error code. A crash or a hang of this
// program is the failure it looks for; it exits with 1 when an exception escaped a load.
//
// ConfigMutationRun.exe extremes <count> <seed> <configuration file> <folder>: writes
// count copies of the file with numeric fields at their extremes to the folder
// (extremes_<n>.csv) and prints each one's name and the fields it set, for
// tools/config_mutation_poll.py, which polls each through MBusPoll and quits it.
#include "mbus/comm/MBusLocks.h"
#include "mbus/config/MBusConfigurationReader.h"
#include "mbus/config/MBusRootDefaults.h"
#include "mbus/trace/TraceLog.h"
#include "opcserver/runtime/QELAddressSpace.h"
#include "platform/Exception.h"
#include "tools/configmutation/ConfigExtremes.h"
#include "tools/configmutation/ConfigMutator.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string ReadFileBytes(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The load result, or 1 when an exception escaped it.
int LoadOnce(const std::string& path)
{
    CQELAddressSpace space;
    space.CreateRoot();
    int result = 0;
    try
    {
        CMBusRootDefaults rootDefaults;
        CMBusConfigurationReader reader(*space.GetRoot(), rootDefaults);
        reader.Load(path.c_str());
        result = reader.GetResult();
        space.AttachRoot();
    }
    catch (const CException& exception)
    {
        std::fprintf(stderr, "%s\n", exception.GetErrorText());
        result = 1;
    }
    catch (...)
    {
        result = 1;
    }
    space.DeleteRoot();
    return result;
}

int WriteExtremes(int count, std::uint32_t seed, const char* path, const std::string& folder)
{
    const std::string original = ReadFileBytes(path);
    if (original.empty())
    {
        std::fprintf(stderr, "no configuration in %s\n", path);
        return 2;
    }
    CConfigExtremes extremes(seed);
    for (int i = 0; i < count; ++i)
    {
        std::string what;
        const std::string text = extremes.Apply(original, i, what);
        const std::string name = "extremes_" + std::to_string(i) + ".csv";
        std::ofstream(folder + "\\" + name, std::ios::binary | std::ios::trunc) << text;
        std::printf("file %s\n%s", name.c_str(), what.c_str());
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "extremes")
        return WriteExtremes(std::atoi(argv[2]), static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                             argv[4], argv[5]);
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: ConfigMutationRun <count> <seed> <configuration file>...\n"
                             "       ConfigMutationRun extremes <count> <seed> <configuration file> <folder>\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    CConfigMutator mutator(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    std::vector<std::string> originals;
    for (int i = 3; i < argc; ++i)
        originals.push_back(ReadFileBytes(argv[i]));

    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "ConfigMutationRun_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\mutated.csv";
    const std::string tracePath = folder + "\\Vexmor.LOG";
    InitializeMBusLocks();
    CTraceLog::GetInstance().SetFilePath(tracePath.c_str());
    CTraceLog::GetInstance().SetLevel(0);

    std::map<int, int> results;
    for (int i = 0; i < count; ++i)
    {
        const std::string text = mutator.Mutate(originals[static_cast<size_t>(i) % originals.size()]);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const int result = LoadOnce(path);
        ++results[result];
        if (result == 1)
        {
            const std::string kept = folder + "\\escaped_" + std::to_string(i) + ".csv";
            std::ofstream(kept, std::ios::binary) << text;
            std::fprintf(stderr, "exception escaped the load of %s\n", kept.c_str());
        }
    }
    CTraceLog::GetInstance().CloseFile();
    DeleteFileA(path.c_str());
    DeleteFileA(tracePath.c_str());
    RemoveDirectoryA(folder.c_str());

    for (const auto& [result, files] : results)
        std::printf("result %5d: %d files\n", result, files);
    return results.count(1) != 0 ? 1 : 0;
}
