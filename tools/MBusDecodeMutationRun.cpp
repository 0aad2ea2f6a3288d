// MBusDecodeMutationRun.exe <count> <seed> <telegram folder>: replays count damaged
// copies of the corpus telegrams (good/, error/ and unsupported/) through the master's
// answer check and record walk and reads records 0 to one past the last with every
// Function and canonical type, each answer once with the unused bytes of the telegram
// store and work copy at 0x00 and once at 0xFF, which must read the same. Every record
// is also decoded flush against a no-access page. Prints the counts; exit code 1 for a
// difference, an index entry outside its frame or an exception, 2 for bad arguments. A
// crash is the other failure it looks for.
#include "mbus/comm/MBusLocks.h"
#include "mbus/decoding/MBusFunctionTable.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "mbus/trace/TraceLog.h"
#include "platform/ComVariant.h"
#include "tests/mbus/decoding/GuardedPage.h"
#include "tools/mbusdecode/TelegramMutator.h"
#include "tools/mbusdecode/TelegramReplay.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr VARTYPE Types[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8};
constexpr int TypeCount = sizeof Types / sizeof Types[0];
// Every Function code of the table and some around it.
constexpr int MaxFunction = 52;

struct Outcome
{
    WORD quality;
    VARTYPE type;
    std::wstring text;
    bool operator!=(const Outcome& other) const
    {
        return quality != other.quality || type != other.type || text != other.text;
    }
};

std::vector<std::vector<BYTE>> ReadCorpus(const std::string& folder)
{
    std::vector<std::vector<BYTE>> frames;
    for (const char* kind : {"\\good\\", "\\error\\", "\\unsupported\\"})
    {
        WIN32_FIND_DATAA found;
        const std::string pattern = folder + kind + "*.hex";
        HANDLE find = FindFirstFileA(pattern.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
        {
            std::ifstream file(folder + kind + found.cFileName, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<BYTE> stream;
            if (CTelegramReplay::ParseHexText(text, stream))
                for (std::vector<BYTE>& frame : CTelegramReplay::SplitFrames(stream))
                    frames.push_back(std::move(frame));
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return frames;
}

Outcome Read(CTelegramReplay& replay, CMBusTagLeaf& tag)
{
    CComVariant value;
    WORD quality = 0;
    replay.Read(tag, value, quality);
    CComVariant text;
    if (V_VT(&value) != VT_EMPTY)
        VariantChangeTypeEx(&text, &value, LOCALE_INVARIANT, 0, VT_BSTR);
    return Outcome{quality, V_VT(&value), V_VT(&text) == VT_BSTR ? std::wstring(V_BSTR(&text)) : L""};
}

bool EntriesInsideFrames(const CMBusDeviceBranch& device)
{
    for (const CMBusRecordIndexEntry& entry : device.recordIndex)
        if (entry.telegram >= device.telegrams.size() ||
            entry.offset + entry.length > device.telegrams[entry.telegram].length)
            return false;
    return true;
}

// Every Function and type on each index entry copied flush against a no-access page.
void DecodeGuarded(const CTelegramReplay& replay, GuardedPage& page, CTelegramMutator& random, long long& reads)
{
    for (const CMBusRecordIndexEntry& entry : replay.device.recordIndex)
    {
        const CMBusTelegram& telegram = replay.device.telegrams[entry.telegram];
        const MBusRecord record = page.AtEnd(telegram.frame + entry.offset, entry.length);
        MBusDecodeSettings settings;
        settings.canonicalType = Types[random.Pick(0, TypeCount - 1)];
        settings.gain = random.Pick(0, 1) ? 1.0 : 0.5;
        const int function = random.Pick(0, MaxFunction);
        CComVariant value;
        WORD quality = 0xC0;
        if (replay.device.structureFlag != 0)
            MBusFunctionTable(settings).GetVariableValue(function, value, quality, record);
        else
            MBusFunctionTable(settings).GetFixedValue(function, value, quality, record);
        ++reads;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: MBusDecodeMutationRun <count> <seed> <telegram folder>\n");
        return 2;
    }
    const long count = std::atol(argv[1]);
    CTelegramMutator mutator(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    const std::vector<std::vector<BYTE>> corpus = ReadCorpus(argv[3]);
    if (corpus.empty())
    {
        std::fprintf(stderr, "MBusDecodeMutationRun: no telegrams in %s\n", argv[3]);
        return 2;
    }
    InitializeMBusLocks();
    CTraceLog::GetInstance().SetLevel(0);
    GuardedPage page;
    if (!page.Ready())
    {
        std::fprintf(stderr, "MBusDecodeMutationRun: no guard page\n");
        return 2;
    }
    long long reads = 0;
    long checked = 0, records = 0, failures = 0;
    try
    {
        for (long i = 0; i < count; ++i)
        {
            std::vector<std::vector<BYTE>> answer{mutator.Mutate(corpus[mutator.Pick(0, int(corpus.size()) - 1)])};
            if (mutator.Pick(0, 3) == 0) // a second telegram of the same poll
                answer.push_back(mutator.Mutate(corpus[mutator.Pick(0, int(corpus.size()) - 1)]));
            CTelegramReplay zero, ones;
            checked += zero.Load(answer, 0x00) > 0;
            ones.Load(answer, 0xFF);
            if (!EntriesInsideFrames(zero.device))
            {
                std::fprintf(stderr, "iteration %ld: an index entry lies outside its frame\n", i);
                ++failures;
            }
            records += static_cast<long>(zero.device.recordIndex.size());
            const int last = static_cast<int>(zero.device.recordIndex.size()) + 1;
            CMBusTagLeaf tag;
            for (int record = 0; record <= last; ++record)
            {
                tag.function = mutator.Pick(0, 3) == 0 ? mutator.Pick(0, MaxFunction) : 1;
                tag.canonicalType = Types[mutator.Pick(0, TypeCount - 1)];
                tag.gain = mutator.Pick(0, 3) == 0 ? 0.001 : 1.0;
                tag.recordNumber = record;
                const Outcome a = Read(zero, tag);
                tag.recordNumber = record;
                const Outcome b = Read(ones, tag);
                reads += 2;
                if (a != b)
                {
                    std::fprintf(stderr, "iteration %ld record %d function %d: 0x00 and 0xFF fills differ\n", i,
                                 record, tag.function);
                    ++failures;
                }
            }
            DecodeGuarded(zero, page, mutator, reads);
        }
    }
    catch (...)
    {
        std::fprintf(stderr, "an exception escaped a read\n");
        return 1;
    }
    std::printf("%ld answers (%ld passed the answer check), %ld records indexed, %lld reads, %ld failures\n", count,
                checked, records, reads, failures);
    return failures == 0 ? 0 : 1;
}
