// MBusDecodeBenchmark.exe <telegram folder> [rounds]: decoded records per second over
// the good telegrams of the corpus, the decoders alone, in process. Every answer is
// indexed once by the master's walk; then Function 1 decodes every record whose data
// field serves the type, as VT_BSTR, VT_R8 and VT_I4, for the given rounds (default
// 2000). Prints the figures per type and in total.
// Then the whole telegram, the work a telegram parsing library does for its caller: for
// every good answer the answer check, the record walk and Function 1 of each of its
// records (VT_BSTR, through the device's record extraction), as records/s and
// telegrams/s.
#include "mbus/comm/MBusLocks.h"
#include "mbus/decoding/MBusDataFieldDecoder.h"
#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/master/MBusRecordIndexer.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "platform/ComVariant.h"
#include "tools/mbusdecode/TelegramReplay.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int DefaultRounds = 2000;
constexpr WORD ConfigurationMismatch = 0x04;
constexpr int ValueFunction = 1;
// The two counters of a fixed-structure answer are its records 1 and 2.
constexpr int FixedStructureRecords = 2;

using Frame = std::vector<BYTE>;

// Puts the frame into the replay's receive buffer as the exchange leaves an answer.
void Receive(CTelegramReplay& replay, const Frame& frame)
{
    std::memcpy(replay.channel.receiveBuffer, frame.data(), frame.size());
    replay.channel.receivedLength = static_cast<short>(frame.size());
}

// The frames that pass the answer check.
void AddGoodAnswers(const std::vector<Frame>& frames, std::vector<Frame>& good)
{
    CTelegramReplay checker;
    for (const Frame& frame : frames)
    {
        Receive(checker, frame);
        if (CheckAnswer(checker.channel, checker.device) == MBusAnswer::Good)
            good.push_back(frame);
    }
}

struct TypeRun
{
    VARTYPE type;
    const char* name;
};
constexpr TypeRun Runs[] = {{VT_BSTR, "VT_BSTR"}, {VT_R8, "VT_R8"}, {VT_I4, "VT_I4"}};

// The data records (not the header) of every good variable-structure answer; every good
// answer frame, of either structure, into telegrams.
std::vector<MBusRecord> IndexCorpus(const std::string& folder, std::vector<std::unique_ptr<CTelegramReplay>>& answers,
                                    std::vector<Frame>& telegrams)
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
        const std::vector<Frame> frames = CTelegramReplay::SplitFrames(stream);
        AddGoodAnswers(frames, telegrams);
        auto replay = std::make_unique<CTelegramReplay>();
        if (replay->Load(frames) == 0 || replay->device.structureFlag == 0)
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

struct WholeTelegramFigures
{
    long long telegrams = 0;
    long long records = 0;
    double seconds = 0;
};

// Each answer as the master takes it after a REQ_UD2 (the first telegram of a poll), then
// the value of each of its records.
WholeTelegramFigures RunWholeTelegrams(const std::vector<Frame>& telegrams, int rounds)
{
    CTelegramReplay replay;
    CMBusTagLeaf tag;
    tag.function = ValueFunction;
    tag.canonicalType = VT_BSTR;
    WholeTelegramFigures figures;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const Frame& frame : telegrams)
        {
            Receive(replay, frame);
            CheckAnswer(replay.channel, replay.device);
            replay.device.telegramCounter = 1;
            replay.device.recordCounter = 0;
            replay.channel.continueFlag = 0;
            IndexAnswer(replay.channel, replay.device);
            const CMBusDeviceBranch& device = replay.device;
            int records = 0;
            if (device.structureFlag == 0)
                records = device.recordIndex.empty() ? 0 : FixedStructureRecords;
            else if (!device.recordIndex.empty())
                records = static_cast<int>(device.recordIndex.size()) - 1; // entry 0 is the header
            for (int n = 1; n <= records; ++n)
            {
                tag.recordNumber = n;
                VARIANT value;
                VariantInit(&value);
                WORD quality = 0xC0;
                replay.Read(tag, value, quality);
                VariantClear(&value);
            }
            figures.records += records;
            ++figures.telegrams;
        }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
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
    std::vector<Frame> telegrams;
    const std::vector<MBusRecord> records = IndexCorpus(argv[1], answers, telegrams);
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
    const WholeTelegramFigures whole = RunWholeTelegrams(telegrams, rounds);
    std::printf("whole telegrams (answer check, record walk, Function 1 of every record as VT_BSTR): %zu telegrams, "
                "%lld records per round\n",
                telegrams.size(), rounds > 0 ? whole.records / rounds : 0);
    std::printf("telegram %10lld walked      %10.0f telegrams/s %10.0f records/s  %6.3f us/telegram\n",
                whole.telegrams, whole.telegrams / whole.seconds, whole.records / whole.seconds,
                1e6 * whole.seconds / whole.telegrams);
    return 0;
}
