// MBusDecodeBenchmark.exe <telegram folder> [rounds]: decoded records per second over
// the good telegrams of the corpus, the decoders alone, in process. Every answer is
// indexed once by the master's walk; then Function 1 decodes every record whose data
// field serves the type, as VT_BSTR, VT_R8 and VT_I4, for the given rounds (default
// 2000). Prints the figures per type and in total.
#include "mbus/comm/MBusLocks.h"
#include "mbus/decoding/MBusDataFieldDecoder.h"
#include "platform/ComVariant.h"
#include "tools/mbusdecode/TelegramReplay.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int DefaultRounds = 2000;
constexpr WORD ConfigurationMismatch = 0x04;

struct TypeRun
{
    VARTYPE type;
    const char* name;
};
constexpr TypeRun Runs[] = {{VT_BSTR, "VT_BSTR"}, {VT_R8, "VT_R8"}, {VT_I4, "VT_I4"}};

// The data records (not the header) of every good variable-structure answer.
std::vector<MBusRecord> IndexCorpus(const std::string& folder, std::vector<std::unique_ptr<CTelegramReplay>>& answers)
{
    std::vector<MBusRecord> records;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\good\\*.hex").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return records;
    do
    {
        std::ifstream file(folder + "\\good\\" + found.cFileName, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<BYTE> stream;
        if (!CTelegramReplay::ParseHexText(text, stream))
            continue;
        auto replay = std::make_unique<CTelegramReplay>();
        if (replay->Load(CTelegramReplay::SplitFrames(stream)) == 0 || replay->device.structureFlag == 0)
            continue;
        const CMBusDeviceBranch& device = replay->device;
        for (size_t n = 1; n < device.recordIndex.size(); ++n)
        {
            const CMBusRecordIndexEntry& entry = device.recordIndex[n];
            records.push_back(MBusRecord{device.telegrams[entry.telegram].frame + entry.offset, entry.length});
        }
        answers.push_back(std::move(replay));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return records;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: MBusDecodeBenchmark <telegram folder> [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : DefaultRounds;
    InitializeMBusLocks();
    std::vector<std::unique_ptr<CTelegramReplay>> answers;
    const std::vector<MBusRecord> records = IndexCorpus(argv[1], answers);
    if (records.empty())
    {
        std::fprintf(stderr, "MBusDecodeBenchmark: no good telegrams in %s\n", argv[1]);
        return 2;
    }
    std::printf("%zu answers, %zu records, %d rounds\n", answers.size(), records.size(), rounds);
    long long totalRecords = 0;
    double totalSeconds = 0;
    for (const TypeRun& run : Runs)
    {
        MBusDecodeSettings settings;
        settings.canonicalType = run.type;
        const MBusDataFieldDecoder decoder(settings);
        std::vector<MBusRecord> served;
        for (const MBusRecord& record : records)
        {
            CComVariant value;
            WORD quality = 0xC0;
            decoder.DecodeRecordValue(value, quality, record);
            if (quality != ConfigurationMismatch)
                served.push_back(record);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round)
            for (const MBusRecord& record : served)
            {
                VARIANT value;
                VariantInit(&value);
                WORD quality = 0xC0;
                decoder.DecodeRecordValue(value, quality, record);
                VariantClear(&value);
            }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long decoded = static_cast<long long>(served.size()) * rounds;
        totalRecords += decoded;
        totalSeconds += seconds;
        std::printf("%-8s %4zu records served  %10.0f records/s  %6.3f us/record\n", run.name, served.size(),
                    decoded / seconds, 1e6 * seconds / decoded);
    }
    std::printf("total    %10lld decoded     %10.0f records/s\n", totalRecords, totalRecords / totalSeconds);
    return 0;
}
